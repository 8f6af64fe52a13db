/*
 * Checks how one message, named by its reference, is read from the cache and when a miss may start
 * a synchronisation. The fixture's `onSync` decides what such a run does and `synced` records
 * which accounts it ran for, so accounts and `onSync` are set before CachedMessage is constructed.
 * Once it exists, it follows the cache: later writes and revisions make it query again.
 */
#include "features/mail/presentation/list/mail_list_elements.h"
#include "lib/features/mail/presentation/mail_state_fixture.h"
#include "support/drain.h"

namespace olvik {
namespace {

using test::await;
using test::testAccount;
using test::waitUntil;

constexpr qint64 kNow = 1'700'000'000'000;

class CachedMessageTest : public test::MailStateTest {
protected:
  MessageRef ref{QStringLiteral("a"), QStringLiteral("INBOX"), 7};
};

TEST_F(CachedMessageTest, aCachedMessageIsShownWithoutSynchronising) {
  storeInbox(QStringLiteral("a"), 1, kNow, 7);
  accounts = {testAccount(QStringLiteral("a"))};
  CachedMessage message(state(), ref);
  ASSERT_TRUE(waitUntil([&] { return message.ready(); }));
  ASSERT_TRUE(message.found());
  EXPECT_EQ(message.itemMap().value(QStringLiteral("subject")).toString(), QStringLiteral("Письмо 7"));
  EXPECT_TRUE(synced.isEmpty());
}

TEST_F(CachedMessageTest, aMissingMessageOfAConfiguredAccountSynchronisesItOnceThenShowsIt) {
  accounts = {testAccount(QStringLiteral("a"))};
  // The run stores the missing message, and that write leads the waiting object to query again and
  // find it.
  onSync = [this](EmailAccount) -> QCoro::Task<> {
    storeInbox(QStringLiteral("a"), 1, kNow, 7);
    co_return;
  };
  CachedMessage message(state(), ref);
  ASSERT_TRUE(waitUntil([&] { return message.ready() && message.found(); }));
  EXPECT_EQ(synced, QStringList{QStringLiteral("a")});
}

TEST_F(CachedMessageTest, aMessageTheServerLacksShowsNothingAndIsNotSynchronisedAgain) {
  accounts = {testAccount(QStringLiteral("a"))};
  CachedMessage message(state(), ref);
  ASSERT_TRUE(waitUntil([&] { return message.ready(); }));
  EXPECT_FALSE(message.found());
  // Further revisions make it query and miss again; draining the database then gives a second,
  // unwanted run the chance to show itself before the check.
  revision.bump();
  revision.bump();
  ASSERT_TRUE(waitUntil([&] { return message.queriesStarted() >= 2 && message.ready(); }));
  test::drain(*database);
  EXPECT_EQ(synced, QStringList{QStringLiteral("a")});
}

TEST_F(CachedMessageTest, aMissAfterAHitNeverSynchronises) {
  storeInbox(QStringLiteral("a"), 1, kNow, 7);
  accounts = {testAccount(QStringLiteral("a"))};
  CachedMessage message(state(), ref);
  ASSERT_TRUE(waitUntil([&] { return message.found(); }));
  // Removed, for instance inside the undo window of an archive.
  await(cache->deleteMessages(QStringLiteral("a"), QStringLiteral("INBOX"), {7}));
  ASSERT_TRUE(waitUntil([&] { return !message.found(); }));
  // Without this, an unwanted synchronisation could still be on its way when the check runs.
  test::drain(*database);
  EXPECT_TRUE(synced.isEmpty());
}

TEST_F(CachedMessageTest, anUnknownAccountGivesNothingWithoutSynchronising) {
  CachedMessage message(state(), ref);
  ASSERT_TRUE(waitUntil([&] { return message.ready(); }));
  EXPECT_FALSE(message.found());
  EXPECT_TRUE(synced.isEmpty());
}

TEST_F(CachedMessageTest, aFailedSynchronisationIsShownAsTheError) {
  accounts = {testAccount(QStringLiteral("a"))};
  onSync = [](EmailAccount) -> QCoro::Task<> {
    throw std::runtime_error("Нет связи с сервером");
    // Never reached, but it makes the lambda a coroutine: the exception is then carried by the
    // task and not thrown from the call itself.
    co_return;
  };
  CachedMessage message(state(), ref);
  ASSERT_TRUE(waitUntil([&] { return !message.error().isEmpty(); }));
  EXPECT_FALSE(message.found());
}

TEST_F(CachedMessageTest, theThreadOfAnUncachedMessageIsEmpty) {
  MessageThread thread(state(), ref);
  ASSERT_TRUE(waitUntil([&] { return thread.ready(); }));
  EXPECT_EQ(thread.count(), 0);
  // The empty thread is still live: this write makes it query again and pick up uid 7.
  storeInbox(QStringLiteral("a"), 1, kNow, 7);
  ASSERT_TRUE(waitUntil([&] { return thread.count() == 1; }));
}

} // namespace
} // namespace olvik
