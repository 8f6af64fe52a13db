/*
 * Drives the rules list from a fake source through the real provider into the view model, and
 * reads the rows back as text. Loading and removal finish through the event loop, so a test waits
 * for the rows or the snack bar to change before it checks them. A failure must leave the list as
 * it was: empty if the load failed, complete if the removal did.
 */
#include "features/settings/presentation/rules_view_model.h"

#include "features/settings/data/rules_provider.h"
#include "lib/features/settings/data/settings_fakes.h"
#include "shared/domain/mail_error_text.h"
#include "shared/widgets/snack_bar_host.h"
#include "support/drain.h"
#include "support/wait_until.h"

#include <QVariantMap>

#include <gtest/gtest.h>

namespace olvik {
namespace {

// Collects one named field from the rows in their order. A misspelt field gives empty strings
// rather than an error, because a missing map key yields an invalid variant.
QStringList ruleRowColumn(const RulesViewModel &vm, const char *name) {
  QStringList out;
  for (const QVariant &row : vm.rows()) out << row.toMap().value(QString::fromLatin1(name)).toString();
  return out;
}

class RulesViewModelTest : public ::testing::Test {
protected:
  // One domain rule and two address rules, each in a different category, so that a mixed-up row or
  // column shows.
  void SetUp() override {
    source.current = {test::senderRule("shop.example", SenderRuleKind::domain, MailCategory::newsletters),
                      test::senderRule("anna@people.example", SenderRuleKind::address, MailCategory::important),
                      test::senderRule("bank@pay.example", SenderRuleKind::address, MailCategory::notifications)};
  }

  test::FakeRuleSource source;
  SnackBarHost snackBars{nullptr};
};

TEST_F(RulesViewModelTest, rowsNameTheAddressOrEveryoneOfTheDomainAndTheCategory) {
  RulesProvider provider(source);
  RulesViewModel vm(provider, snackBars);
  ASSERT_TRUE(test::waitUntil([&] { return !vm.empty(); }));
  EXPECT_EQ(ruleRowColumn(vm, "title"),
            (QStringList{"Все с @shop.example", "anna@people.example", "bank@pay.example"}));
  // The shown title and the category's name differ: "notifications" reads "Сервисы".
  EXPECT_EQ(ruleRowColumn(vm, "text"), (QStringList{"→ Рассылки", "→ Важное", "→ Сервисы"}));
  EXPECT_EQ(ruleRowColumn(vm, "category"), (QStringList{"newsletters", "important", "notifications"}));
}

TEST_F(RulesViewModelTest, isEmptyWhileLoadingAndAfterAFailedLoad) {
  source.gate.closed = true;
  RulesProvider provider(source);
  RulesViewModel vm(provider, snackBars);
  EXPECT_TRUE(vm.empty());
  EXPECT_TRUE(vm.rows().isEmpty());
  // The first read is still held at the gate. The change signal starts a second one, and both are
  // released to fail, hence the wait for two reads.
  source.failReads = true;
  Q_EMIT source.changed();
  source.gate.open();
  ASSERT_TRUE(test::waitUntil([&] { return source.reads == 2; }));
  test::drainEvents();
  EXPECT_TRUE(vm.empty());
}

TEST_F(RulesViewModelTest, removingADomainRuleMakesItDisappear) {
  RulesProvider provider(source);
  RulesViewModel vm(provider, snackBars);
  ASSERT_TRUE(test::waitUntil([&] { return !vm.empty(); }));
  // A rule is identified by its kind and its address joined with a colon.
  vm.remove(QStringLiteral("domain:shop.example"));
  ASSERT_TRUE(test::waitUntil([&] { return vm.rows().size() == 2; }));
  EXPECT_FALSE(ruleRowColumn(vm, "title").contains(QStringLiteral("Все с @shop.example")));
  EXPECT_FALSE(snackBars.isVisible());
}

TEST_F(RulesViewModelTest, aRuleThatCannotBeForgottenStaysAndSaysWhy) {
  RulesProvider provider(source);
  RulesViewModel vm(provider, snackBars);
  ASSERT_TRUE(test::waitUntil([&] { return !vm.empty(); }));
  source.failRemoval = true;
  vm.remove(QStringLiteral("address:anna@people.example"));
  ASSERT_TRUE(test::waitUntil([&] { return snackBars.isVisible(); }));
  // The expected text comes from describeMailError itself, so rewording that message does not
  // break this test.
  EXPECT_EQ(snackBars.text(), describeMailError(std::make_exception_ptr(std::runtime_error("x"))));
  EXPECT_EQ(vm.rows().size(), 3);
}

} // namespace
} // namespace olvik
