/*
 * Opens the storage and rules pages in a window, clicks their controls by object name and checks
 * both the page and the objects behind it. Clicks travel from the QML page through the registered
 * services to the fakes, which count clears and trims, while the real controllers keep the
 * settings. Pages update later than the click, so the tests wait for a visible change before
 * checking the rest. Every test runs once in the light theme and once in the dark one.
 */
#include "core/settings/bool_setting_controller.h"
#include "core/settings/json_preferences_store.h"
#include "core/settings/offline_storage_limit_controller.h"
#include "features/settings/data/rules_provider.h"
#include "features/settings/data/storage_usage_provider.h"
#include "lib/features/settings/data/settings_fakes.h"
#include "support/review_grabs.h"
#include "support/screen_test.h"
#include "support/wait_until.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

// The storage and rules pages as the router shows them, over fakes of the
// storage and the rule source in the engine's registry and the real setting
// controllers on a preferences file.
class SettingsPages : public ScreenTest {
protected:
  // Builds the path from the page's bare name and registers the fixture's own objects, so a test
  // can change a fake after the page is open and see the page follow. Set up the fakes before this
  // call if the first frame matters.
  void show(const char *page, QSize size) {
    showScreen(container, QStringLiteral("features/settings/presentation/%1.qml").arg(QString::fromLatin1(page)), size,
               [this](ServiceRegistry &registry) {
                 registry.provide<OfflineStorageEnabledController>(enabled);
                 registry.provide<OfflineStorageLimitController>(limit);
                 registry.provide<OfflineStorage>(storage);
                 registry.provide<StorageUsageProvider>(usage);
                 registry.provide<RulesProvider>(rules);
               });
  }
  // An item that is missing, hidden through itself or a parent, or squeezed to no width counts as
  // not shown.
  bool shown(const QString &name) {
    QQuickItem *item = named(name);
    return item && item->isVisible() && item->width() > 0;
  }
  // A missing item gives an empty string, so this can be polled while the page is still being
  // built.
  QString textOf(const QString &name) {
    QQuickItem *item = named(name);
    return item ? item->property("text").toString() : QString();
  }
  using ScreenTest::clickOn;
  // Waits for the item first, because dialogs and rows appear some time after the action that
  // brings them. A failed assertion here leaves only this helper, and the calling test goes on.
  void clickOn(const QString &name) {
    ASSERT_TRUE(waitUntil([&] { return shown(name); })) << name.toStdString();
    clickOn(named(name));
  }
  void grab(const QString &name) {
    QTest::qWait(50); // the last frame is drawn
    const QImage image = view->grabWindow();
    // A blank or unpainted window has very few colours, so more than ten shows that something was
    // drawn.
    EXPECT_GT(colourCount(image), 10) << name.toStdString();
    keepReviewGrab(image, name + mode());
  }

  // Order matters: members are built from top to bottom and destroyed in reverse, so the folder
  // outlives the preferences, the preferences outlive the controllers, and each fake outlives its
  // provider.
  QTemporaryDir dir;
  JsonPreferencesStore preferences{dir.filePath(QStringLiteral("preferences.json"))};
  OfflineStorageEnabledController enabled{preferences};
  OfflineStorageLimitController limit{preferences};
  FakeOfflineStorage storage;
  StorageUsageProvider usage{storage};
  FakeRuleSource ruleSource;
  RulesProvider rules{ruleSource};
  AppContainer container{AppContainer::Resources{}, true};
};

TEST_P(SettingsPages, turningStorageOffAsksAndCancellingKeepsEverything) {
  storage.current = {30 * test::kMebibyte, 10 * test::kMebibyte, 0};
  show("StorageScreen", {760, 900});
  // 30 + 10 + 0 = 40 mebibytes, against the limit of 250 that applies when none is stored.
  ASSERT_TRUE(waitUntil([&] { return textOf(QStringLiteral("usageText")) == u"40 МБ из 250 МБ"; }));
  clickOn(QStringLiteral("storageSwitch"));
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("storageConfirmationCancel")); }));
  // The switch must stay on while the question is open, since nothing has been decided yet.
  EXPECT_TRUE(named(QStringLiteral("storageSwitch"))->property("checked").toBool());
  clickOn(QStringLiteral("storageConfirmationCancel"));
  ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("storageConfirmationCancel")); }));
  EXPECT_TRUE(named(QStringLiteral("storageSwitch"))->property("checked").toBool());
  EXPECT_TRUE(enabled.value());
  EXPECT_EQ(storage.clears, 0);

  // Esc dismisses the question the same way.
  clickOn(QStringLiteral("storageSwitch"));
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("storageConfirmationCancel")); }));
  QTest::keyClick(view.get(), Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("storageConfirmationCancel")); }));
  EXPECT_TRUE(named(QStringLiteral("storageSwitch"))->property("checked").toBool());
  EXPECT_EQ(storage.clears, 0);

  clickOn(QStringLiteral("storageSwitch"));
  clickOn(QStringLiteral("storageConfirmationAccept"));
  // Accepting has two effects that may finish at different moments, so the wait covers both the
  // clearing and the setting.
  ASSERT_TRUE(waitUntil([&] { return storage.clears == 1 && !enabled.value(); }));
  EXPECT_FALSE(named(QStringLiteral("storageSwitch"))->property("checked").toBool());
  EXPECT_FALSE(shown(QStringLiteral("storageUsage")));
  ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("clearStorage")); }));
}

// Walks through a refused clearing, a smaller limit and an accepted clearing on one open page, so
// each step starts from the storage the previous one left.
TEST_P(SettingsPages, clearingAsksFirstAndChoosingALimitTrims) {
  storage.current = {300 * test::kMebibyte, 100 * test::kMebibyte, 0};
  show("StorageScreen", {760, 1000});
  clickOn(QStringLiteral("clearStorage"));
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("storageConfirmationAccept")); }));
  EXPECT_EQ(textOf(QStringLiteral("storageConfirmationAccept")), QStringLiteral("Удалить"));
  clickOn(QStringLiteral("storageConfirmationCancel"));
  EXPECT_EQ(storage.clears, 0);

  clickOn(QStringLiteral("limit100"));
  // The page shows what is measured after the trim, even when that is above the limit. The fake
  // held 300 + 100 = 400 and now holds 200, so the message reports 400 - 200 = 200 freed.
  ASSERT_TRUE(waitUntil([&] { return textOf(QStringLiteral("usageText")) == u"200 МБ из 100 МБ"; }));
  EXPECT_EQ(storage.trims, 1);
  EXPECT_EQ(container.snackBars().text(), QStringLiteral("Освобождено 200 МБ"));

  clickOn(QStringLiteral("clearStorage"));
  clickOn(QStringLiteral("storageConfirmationAccept"));
  ASSERT_TRUE(waitUntil([&] { return storage.clears == 1; }));
  ASSERT_TRUE(waitUntil([&] { return textOf(QStringLiteral("usageText")) == u"0 МБ из 100 МБ"; }));
  // Clearing removes what is stored but leaves storage switched on, unlike turning the switch off.
  EXPECT_TRUE(enabled.value());
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

TEST_P(SettingsPages, forgettingARuleRemovesItsRow) {
  ruleSource.current = {test::senderRule("shop.example", SenderRuleKind::domain, MailCategory::newsletters),
                        test::senderRule("anna@people.example", SenderRuleKind::address, MailCategory::important)};
  // The provider was built with the fixture, before these rules were set, and the signal makes it
  // read them.
  Q_EMIT ruleSource.changed();
  show("RulesScreen", {760, 700});
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("rule1")); }));
  EXPECT_FALSE(shown(QStringLiteral("rulesEmpty")));
  QQuickItem *first = named(QStringLiteral("rule0"));
  EXPECT_EQ(findNamedItem(first, QStringLiteral("ruleTitle"))->property("text").toString(),
            QStringLiteral("Все с @shop.example"));
  clickOn(findNamedItem(first, QStringLiteral("forgetRule")));
  // With two rules, the second row vanishing means that the list has shrunk to one.
  ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("rule1")); }));
  // The remaining rule moves up to row 0. The row is looked up again because the earlier pointer
  // may belong to the item that was removed.
  EXPECT_EQ(findNamedItem(named(QStringLiteral("rule0")), QStringLiteral("ruleTitle"))->property("text").toString(),
            QStringLiteral("anna@people.example"));

  clickOn(findNamedItem(named(QStringLiteral("rule0")), QStringLiteral("forgetRule")));
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("rulesEmpty")); }));
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

// Draws each page in several states and widths and keeps the pictures. The names end in a dash
// because grab appends the theme.
TEST_P(SettingsPages, reviewGrabs) {
  struct Case {
    const char *page;
    const char *name;
    bool offline;
    StorageUsage stored;
    bool counting;
    QList<SenderRule> rules;
    QSize size;
  };
  // The long address is there to show how a row copes with a title wider than the narrow window.
  const QList<SenderRule> someRules{
      test::senderRule("shop.example", SenderRuleKind::domain, MailCategory::newsletters),
      test::senderRule("anna.petrova.with.a.rather.long.address@people.example", SenderRuleKind::address,
                       MailCategory::important),
      test::senderRule("noreply@bank.example", SenderRuleKind::address, MailCategory::notifications),
      test::senderRule("codes@login.example", SenderRuleKind::address, MailCategory::codes),
      test::senderRule("promo@spam.example", SenderRuleKind::address, MailCategory::spam)};
  const Case cases[] = {
      {"StorageScreen",
       "storage-wide-",
       true,
       {120 * test::kMebibyte, 40 * test::kMebibyte, 12 * test::kMebibyte},
       false,
       {},
       {1000, 1000}},
      {"StorageScreen",
       "storage-narrow-",
       true,
       {120 * test::kMebibyte, 40 * test::kMebibyte, 12 * test::kMebibyte},
       false,
       {},
       {360, 1100}},
      {"StorageScreen", "storage-counting-narrow-", true, {}, true, {}, {360, 800}},
      {"StorageScreen", "storage-off-wide-", false, {5 * test::kMebibyte, 0, 0}, false, {}, {1000, 600}},
      {"RulesScreen", "rules-wide-", true, {}, false, someRules, {1000, 700}},
      {"RulesScreen", "rules-narrow-", true, {}, false, someRules, {360, 700}},
      {"RulesScreen", "rules-empty-narrow-", true, {}, false, {}, {360, 700}},
  };
  for (const Case &c : cases) {
    Test::RecordProperty("case", c.name);
    // The setting is stored before the page opens, so the page starts in the state of the case
    // instead of changing under the grab.
    QCoro::waitFor(enabled.set(c.offline));
    storage.current = c.stored;
    // A closed gate keeps the measurement waiting, which holds the page in its counting state for
    // the picture.
    storage.gate.closed = c.counting;
    ruleSource.current = c.rules;
    Q_EMIT ruleSource.changed();
    // Only the number of rules is compared, zero or five here, which is enough to tell when the
    // provider has caught up with the case.
    ASSERT_TRUE(waitUntil([&] { return rules.count() == c.rules.size(); }));
    show(c.page, c.size);
    // A counting case would never pass this wait, and the rules pages have no usage text to wait
    // for.
    if (QString::fromLatin1(c.page) == u"StorageScreen" && !c.counting) {
      ASSERT_TRUE(waitUntil([&] { return !textOf(QStringLiteral("usageText")).startsWith(u"Считаем"); }));
    }
    grab(QString::fromLatin1(c.name));
    view.reset();
    // Releases a measurement that a counting case left at the gate, after its window is gone, so
    // that it does not linger into the next case.
    storage.gate.open();
  }
  // The question before clearing, over the page.
  QCoro::waitFor(enabled.set(true));
  // The last case of the loop stored nothing, so the usage is set again before the dialog is drawn
  // over the page.
  storage.current = {120 * test::kMebibyte, 40 * test::kMebibyte, 12 * test::kMebibyte};
  show("StorageScreen", {760, 900});
  clickOn(QStringLiteral("clearStorage"));
  ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("storageConfirmationAccept")); }));
  grab(QStringLiteral("storage-clear-dialog-wide-"));
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

// These values are what the tests receive as their theme, and they also end the names of the kept
// pictures.
INSTANTIATE_TEST_SUITE_P(Themes, SettingsPages, ::testing::Values("light", "dark"));

} // namespace
} // namespace olvik::test
