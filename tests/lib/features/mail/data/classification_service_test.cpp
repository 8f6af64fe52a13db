/*
 * Runs ClassificationService over a MailCache on a temporary database, so the tests see what ends
 * up stored as well as what the service returns. Mail enters through receive, which asks the
 * service for a classification and stores it beside the summary; learn then teaches a category,
 * and the tests read it back from the cache. The bump counter is raised by the callback given to
 * the cache and serves to measure how many writes a lesson took. The service goes on using the
 * correspondents it has loaded, so a newly recorded address counts only after
 * resetKnownCorrespondents.
 */
#include "features/mail/data/classification_service.h"

#include "core/analytics/analytics.h"
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "support/coro_test.h"
#include "support/fake_mail_remote.h"
#include "support/sync_test_support.h"
#include "support/temporary_mail_database.h"

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

class ClassificationServiceTest : public ::testing::Test {
protected:
  void SetUp() override {
    database = test::temporaryMailDatabase();
    cache = std::make_unique<MailCache>(
        database, [this] { ++bumps; }, clock);
    // The own-address callback ignores its argument and answers with the same single address for
    // any account.
    service = std::make_unique<ClassificationService>(
        *cache, [](const QString &) { return QSet<QString>{QStringLiteral("me@olvik.test")}; }, clock);
  }

  // Stores one message from the sender, classified as the service sees it now.
  void receive(qint64 uid, const QString &from, MailboxRole role = MailboxRole::inbox) {
    const MailSummary summary = [&] {
      MailSummary s = fakeSummary(QStringLiteral("Письмо"), from);
      s.uid = uid;
      return s;
    }();
    // The classification is fixed at this moment and stored with the row. A rule learnt later
    // changes the category read back only if the service rewrites the row, which is what the tests
    // look for.
    const Classification classification = await(service->classify(summary, role == MailboxRole::junk, {}));
    await(
        cache->upsertMessages("a", role == MailboxRole::junk ? "Junk" : "INBOX", role, 1, {{classification, summary}}));
  }
  // The message must already be stored in that mailbox, because the result is dereferenced without
  // a check.
  MailCategory categoryOf(qint64 uid, const QString &mailbox = QStringLiteral("INBOX")) {
    return await(cache->message(MessageRef{"a", mailbox, uid}))->category;
  }
  MessageItem item(qint64 uid) { return *await(cache->message(MessageRef{"a", "INBOX", uid})); }

  ManualClock clock;
  // Members are destroyed in reverse order, so the service goes before the cache it was built on;
  // keep the three in this order.
  std::shared_ptr<MailDatabase> database;
  std::unique_ptr<MailCache> cache;
  std::unique_ptr<ClassificationService> service;
  int bumps = 0;
};

TEST_F(ClassificationServiceTest, aLearntDomainRuleReclassifiesTheDomainInOneWrite) {
  receive(1, "anna@shop.example");
  receive(2, "boris@shop.example");
  receive(3, "vera@shop.example");
  receive(4, "gleb@shop.example");
  receive(5, "ivan@mail.shop.example"); // a sub-domain: not covered
  await(service->learn(item(1), MailCategory::newsletters));
  await(service->learn(item(2), MailCategory::newsletters));
  // Read after the first two lessons, so the difference below measures the third one alone.
  const int before = bumps;
  await(service->learn(item(3), MailCategory::newsletters));

  EXPECT_EQ(bumps - before, 2); // the rules, then every re-classified row at once
  // Message 4 was never taught: its category can only come from the domain rule that the third
  // lesson added.
  for (const qint64 uid : {1, 2, 3, 4}) EXPECT_EQ(categoryOf(uid), MailCategory::newsletters) << uid;
  EXPECT_EQ(categoryOf(5), MailCategory::important);
  // Three address rules (anna, boris, vera) and one domain rule make 4. The service and the cache
  // are asked separately, so a rule kept in memory but not stored would show.
  EXPECT_EQ(await(service->rules()).size(), 4);
  EXPECT_EQ(await(cache->rules()).size(), 4);

  // Without the domain rule the domain falls back to the remaining address rules and the heuristics.
  const SenderRuleBook book = await(service->rules());
  // No lesson named this address, so no address rule can match it and the domain rule is what
  // comes back.
  const std::optional<SenderRule> domainRule = book.match(QStringLiteral("x@shop.example"));
  ASSERT_TRUE(domainRule);
  EXPECT_EQ(domainRule->kind, SenderRuleKind::domain);
  await(service->removeRule(*domainRule));
  // Message 1 still has anna's own address rule, while message 4 has no rule left and returns to
  // the category it had on arrival.
  EXPECT_EQ(categoryOf(1), MailCategory::newsletters);
  EXPECT_EQ(categoryOf(4), MailCategory::important);
}

TEST_F(ClassificationServiceTest, learningReportsTheCategoryChangeToAnalytics) {
  QStringList reported;
  Analytics::setSink([&reported](const QString &name, const QVariantMap &parameters) {
    QStringList fields{name};
    // QVariantMap iterates in key order, which puts from before to in the expected strings.
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) fields << it.key() + "=" + it->toString();
    reported << fields.join(u' ');
  });
  receive(1, "anna@shop.example");
  await(service->learn(item(1), MailCategory::newsletters));
  // The item is read again here, so it carries the category set by the first lesson and the second
  // report starts from newsletters.
  await(service->learn(item(1), MailCategory::spam));
  // The sink holds a reference to the local list and must be taken away before the test returns.
  Analytics::setSink({});

  EXPECT_EQ(reported, QStringList({"category_changed from=important to=newsletters",
                                   "category_changed from=newsletters to=spam"}));
}

TEST_F(ClassificationServiceTest, aFreeMailSenderLearnsOnlyItsOwnAddress) {
  receive(1, "friend@gmail.com");
  receive(2, "other@gmail.com");
  // Both senders share a public mail domain, so a lesson about one must say nothing about the
  // other.
  await(service->learn(item(1), MailCategory::spam));
  EXPECT_EQ(categoryOf(1), MailCategory::spam);
  EXPECT_EQ(categoryOf(2), MailCategory::important);
}

TEST_F(ClassificationServiceTest, changesStartedTogetherAreBothKept) {
  receive(1, "one@a.example");
  receive(2, "two@b.example");
  // The second lesson starts without waiting for the first to be reported done. If each read the
  // rules and wrote the whole set back, one could erase the other's; two stored rules and two
  // changed categories show that neither did.
  auto first = start(service->learn(item(1), MailCategory::newsletters));
  auto second = start(service->learn(item(2), MailCategory::notifications));
  ASSERT_TRUE(spinUntil([&] { return *first.done && *second.done; }));
  EXPECT_EQ(await(cache->rules()).size(), 2);
  EXPECT_EQ(categoryOf(1), MailCategory::newsletters);
  EXPECT_EQ(categoryOf(2), MailCategory::notifications);
}

TEST_F(ClassificationServiceTest, aResetReloadsTheKnownCorrespondents) {
  const MailSummary summary = fakeSummary(QStringLiteral("Привет"), QStringLiteral("pal@example.org"));
  EXPECT_FALSE(await(service->classify(summary, false, {})).reason.contains(QStringLiteral("переписывались")));
  await(cache->recordSentTo({MailContact{"pal@example.org", std::nullopt}}, QDateTime::currentDateTime()));
  // The address is already in the cache, yet the answer is unchanged: the service still uses the
  // correspondents it had at the first call.
  EXPECT_FALSE(await(service->classify(summary, false, {})).reason.contains(QStringLiteral("переписывались")));
  service->resetKnownCorrespondents();
  EXPECT_EQ(await(service->classify(summary, false, {})).reason, QStringLiteral("Вы переписывались с этим адресом"));
}

TEST_F(ClassificationServiceTest, aBatchIsClassifiedAsEachSummaryAlone) {
  receive(1, "shop@store.example");
  await(service->learn(item(1), MailCategory::newsletters));
  await(cache->recordSentTo({MailContact{"pal@example.org", std::nullopt}}, QDateTime::currentDateTime()));
  service->resetKnownCorrespondents();
  QList<MailSummary> batch;
  for (const auto &[subject, from] : {std::pair{"Письмо", "shop@store.example"},      // an address rule
                                      {"Привет", "pal@example.org"},                  // a known correspondent
                                      {"Ваш код 481516", "noreply@accounts.example"}, // a code
                                      {"Re: встреча", "friend@gmail.com"}})
    batch.append(fakeSummary(QString::fromUtf8(subject), QString::fromUtf8(from)));
  // The junk flag is an input to classification in its own right, so batch and single results are
  // compared under both values.
  for (const bool inJunk : {false, true}) {
    const QSet<QString> own{QStringLiteral("me@olvik.test")};
    const QList<Classification> all = await(service->classifyAll(batch, inJunk, own));
    ASSERT_EQ(all.size(), batch.size());
    for (qsizetype i = 0; i < batch.size(); ++i) {
      const Classification alone = await(service->classify(batch[i], inJunk, own));
      EXPECT_EQ(all[i].category, alone.category) << i << inJunk;
      EXPECT_EQ(all[i].reason, alone.reason) << i << inJunk;
      EXPECT_EQ(all[i].code, alone.code) << i << inJunk;
    }
  }
  // An empty batch gives an empty list, not an error.
  EXPECT_TRUE(await(service->classifyAll({}, false, {})).isEmpty());
}

} // namespace
} // namespace olvik::test
