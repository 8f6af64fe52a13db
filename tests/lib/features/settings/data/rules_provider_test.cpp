/*
 * Checks that RulesProvider keeps its list of sender rules in step with the source behind it. The
 * first group runs the whole chain: a learnt move is written through the cache, the cache bumps
 * the revision, the rule source reports a change and the provider loads again. The second group
 * uses a fake source whose reads can be held or made to fail, to pin down what happens when
 * changes and loads overlap or a load breaks. Loads are asynchronous, so the tests wait for a
 * count or a value before comparing patterns.
 */
#include "features/settings/data/rules_provider.h"

#include "core/storage/cache_revision.h"
#include "core/storage/mail_cache.h"
#include "core/storage/mail_database.h"
#include "features/mail/data/classification_service.h"
#include "features/settings/data/classification_rule_source.h"
#include "lib/features/settings/data/settings_fakes.h"
#include "support/coro_test.h"
#include "support/drain.h"
#include "support/fake_mail_remote.h"
#include "support/temporary_mail_database.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

namespace olvik {
namespace {

using namespace std::chrono_literals;
using test::await;

// Gives an empty list both when no rules are loaded and when there are none; a test that must tell
// these apart asks has_value().
QStringList rulePatterns(const RulesProvider &provider) {
  QStringList out;
  for (const SenderRule &r : provider.rules().value_or(QList<SenderRule>{})) out << r.pattern;
  return out;
}

// The real service over a cache on disk: what the rules screen and the hub's
// rules card see after the user's moves and removals.
class RulesProviderTest : public ::testing::Test {
protected:
  // Built from the bottom up, since each object works on the one before. The cache's callback
  // bumps revision, which is how the rule source learns of a write.
  void SetUp() override {
    database = test::temporaryMailDatabase();
    cache = std::make_unique<MailCache>(
        database, [this] { revision.bump(); }, clock);
    service = std::make_unique<ClassificationService>(
        *cache, [](const QString &) { return QSet<QString>{}; }, clock);
    source = std::make_unique<ClassificationRuleSource>(*service, revision);
  }
  // Runs before the members are destroyed, so the cache's callback still has its revision to bump.
  void TearDown() override { test::drain(*database); }

  // Takes one letter through the steps that teach a rule: classify, store, read back as the item
  // learn() takes, then learn the category. Give each letter its own uid, as the uid is what tells
  // messages in this folder apart.
  void receiveAndMove(qint64 uid, const QString &from, MailCategory category) {
    MailSummary summary = test::fakeSummary(QStringLiteral("Письмо"), from);
    summary.uid = uid;
    const Classification classification = await(service->classify(summary, false, {}));
    await(cache->upsertMessages("a", "INBOX", MailboxRole::inbox, 1, {{classification, summary}}));
    const MessageItem item = *await(cache->message(MessageRef{"a", "INBOX", uid}));
    await(service->learn(item, category));
    // Moves made at one standing moment would carry equal times, and newest first would have
    // nothing to sort by.
    clock.advance(1s);
  }

  ManualClock clock;
  CacheRevision revision;
  std::shared_ptr<MailDatabase> database;
  std::unique_ptr<MailCache> cache;
  std::unique_ptr<ClassificationService> service;
  std::unique_ptr<ClassificationRuleSource> source;
};

TEST_F(RulesProviderTest, followsEveryRuleChangeNewestFirst) {
  RulesProvider provider(*source);
  // Waits for the first load, so the zero below means a loaded, empty list and not one still on
  // its way.
  ASSERT_TRUE(test::waitUntil([&] { return provider.rules().has_value(); }));
  EXPECT_EQ(provider.count(), 0);

  receiveAndMove(1, QStringLiteral("anna@people.example"), MailCategory::important);
  receiveAndMove(2, QStringLiteral("shop@store.example"), MailCategory::newsletters);
  receiveAndMove(3, QStringLiteral("bank@pay.example"), MailCategory::notifications);
  ASSERT_TRUE(test::waitUntil([&] { return provider.count() == 3; }));
  EXPECT_EQ(rulePatterns(provider),
            (QStringList{QStringLiteral("bank@pay.example"), QStringLiteral("shop@store.example"),
                         QStringLiteral("anna@people.example")}));

  // Index 1 of bank, shop, anna is the shop rule, so bank and anna remain in their old order.
  await(provider.source().removeRule(provider.rules()->at(1)));
  ASSERT_TRUE(test::waitUntil([&] { return provider.count() == 2; }));
  EXPECT_EQ(rulePatterns(provider),
            (QStringList{QStringLiteral("bank@pay.example"), QStringLiteral("anna@people.example")}));
}

TEST_F(RulesProviderTest, aLearntDomainRuleComesFirstAndGoesWhenRemoved) {
  RulesProvider provider(*source);
  receiveAndMove(1, QStringLiteral("anna@shop.example"), MailCategory::newsletters);
  receiveAndMove(2, QStringLiteral("boris@shop.example"), MailCategory::newsletters);
  receiveAndMove(3, QStringLiteral("vera@shop.example"), MailCategory::newsletters);
  // Three senders of one domain give three address rules plus one learnt domain rule, hence 4.
  // Removing the domain rule later leaves the three address rules.
  ASSERT_TRUE(test::waitUntil([&] { return provider.count() == 4; }));
  const SenderRule domain = provider.rules()->first();
  EXPECT_EQ(domain.kind, SenderRuleKind::domain);
  EXPECT_EQ(domain.pattern, QStringLiteral("shop.example"));

  await(provider.source().removeRule(domain));
  ASSERT_TRUE(test::waitUntil([&] { return provider.count() == 3; }));
  EXPECT_FALSE(rulePatterns(provider).contains(QStringLiteral("shop.example")));
}

TEST(RulesProviderLoads, aChangeDuringALoadLoadsOnceMoreSoTheLastStateWins) {
  test::FakeRuleSource source;
  source.gate.closed = true;
  RulesProvider provider(source); // the first load waits with the empty list
  // The held load took its copy of the list before this line, so it will still answer with the
  // empty one.
  source.current = {test::senderRule("new@list.example")};
  Q_EMIT source.changed();
  Q_EMIT source.changed();
  // Neither signal starts a second read while the first is at the gate.
  EXPECT_EQ(source.reads, 1);

  // Opening also leaves the gate open, so the follow-up load passes straight through and brings
  // the new rule.
  source.gate.open();
  ASSERT_TRUE(test::waitUntil([&] { return provider.count() == 1; }));
  EXPECT_EQ(source.reads, 2); // both changes folded into one more load
}

TEST(RulesProviderLoads, aFailedLoadShowsNoRulesAndTheNextChangeTriesAgain) {
  test::FakeRuleSource source;
  source.current = {test::senderRule("a@x.example")};
  source.failReads = true;
  RulesProvider provider(source);
  ASSERT_TRUE(test::waitUntil([&] { return source.reads == 1; }));
  // reads goes up before the read throws, so that count alone does not show that the provider has
  // dealt with the failure.
  test::drainEvents();
  EXPECT_FALSE(provider.rules().has_value());

  // Cleared before the signal, because a read takes its copy of this flag as it starts.
  source.failReads = false;
  Q_EMIT source.changed();
  ASSERT_TRUE(test::waitUntil([&] { return provider.count() == 1; }));
}

} // namespace
} // namespace olvik
