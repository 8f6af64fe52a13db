/*
 * Checks when MailLiveUpdates connects, waits and stops, using a connect function that logs each
 * attempt and then fails. Each account given to watch() gets a watcher that tries, sleeps on the
 * manual clock and tries again. Tests wait for the attempt count or the number of sleepers to show
 * where the watchers are, and then move the clock. A sleeper must exist before the clock moves, or
 * the advance wakes nobody.
 */
#include "features/mail/data/mail_live_updates.h"

#include "account/mail_auth_exception.h"
#include "imap/imap_client.h"
#include "imap/imap_error.h"
#include "support/coro_test.h"
#include "support/drain.h"
#include "support/sync_test_support.h"

#include <QCoroFuture>
#include <QPromise>
#include <QSet>

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

using namespace std::chrono_literals;

// Connections that never open: each attempt is logged with the account id and
// the clock's time, then fails the way `failure` says (a lost network by default).
class LiveUpdatesTest : public ::testing::Test {
protected:
  // One call of the connect function. The email tells which version of an account record the
  // watcher holds, as the id stays the same when the record changes.
  struct Attempt {
    QString accountId;
    QString email;
    qint64 atMs;
  };

  MailLiveUpdates::Connect connect() {
    return [this](EmailAccount account) { return attemptFor(std::move(account)); };
  }
  // The attempt is logged before anything can suspend, so tests see it while it is still held.
  // Every path ends in a throw: a refused login for ids in `refuse`, otherwise a lost connection.
  QCoro::Task<std::unique_ptr<ImapClient>> attemptFor(EmailAccount account) {
    attempts.append({account.id, account.email, clock.nowMs()});
    if (hold) co_await hold->future();
    if (refuse.contains(account.id)) throw MailAuthException(QStringLiteral("Неверный пароль"));
    throw ImapConnectionLost(QStringLiteral("Соединение разорвано"));
  }
  QStringList attemptedIds() const {
    QStringList ids;
    for (const Attempt &attempt : attempts) ids.append(attempt.accountId);
    return ids;
  }
  // Lets queued continuations run, for checks that nothing more happens.
  static void settle() { drainEvents(); }

  ManualClock clock;
  QList<Attempt> attempts;
  QSet<QString> refuse;
  // Null means attempts fail at once. When set, they wait until the promise is finished.
  std::shared_ptr<QPromise<void>> hold;
  QStringList changes;
  // Declared last because its callbacks use the members above: it is built after them and
  // destroyed before them.
  MailLiveUpdates updates{connect(), [this](EmailAccount account) { changes.append(account.id); }, clock};
};

// The wait is 5 s doubled once per failed attempt: attempt 5 gives 5 × 32 = 160 s, and attempt 6
// would give 320 s but is capped at 300. Attempt 40 checks that a large count stays at the cap.
TEST_F(LiveUpdatesTest, backOffDoublesFromFiveSecondsUpToFiveMinutes) {
  const std::pair<int, qint64> table[] = {{0, 5},   {1, 10},  {2, 20},  {3, 40},  {4, 80},
                                          {5, 160}, {6, 300}, {7, 300}, {40, 300}};
  for (const auto &[attempt, seconds] : table)
    EXPECT_EQ(MailLiveUpdates::backOff(attempt), std::chrono::seconds(seconds)) << "attempt " << attempt;
}

TEST_F(LiveUpdatesTest, watchersFollowTheOwnAccountsOfTheList) {
  updates.watch({testAccount("a"), testAccount("b"), testAccount("relay", QString(), true)});
  // Two attempts alone would not do: both watchers must also have gone to sleep before the list
  // changes.
  ASSERT_TRUE(spinUntil([&] { return attempts.size() == 2 && clock.sleeperCount() == 2; }));
  EXPECT_EQ(attemptedIds(), (QStringList{"a", "b"})) << "no watcher for an account on the relay";

  // One account gone, one new; b keeps its watcher and the record it was made with.
  updates.watch({testAccount("b", "renamed@olvik.test"), testAccount("c")});
  ASSERT_TRUE(spinUntil([&] { return attempts.size() == 3; }));
  EXPECT_EQ(attempts.last().accountId, "c");
  QStringList watched = updates.watchedIds();
  watched.sort();
  EXPECT_EQ(watched, (QStringList{"b", "c"}));

  attempts.clear();
  // Ten seconds is more than the first wait of 5 s, so both remaining watchers retry. A watcher
  // for "a" that was still alive would show up here as a third attempt.
  clock.advance(10s);
  ASSERT_TRUE(spinUntil([&] { return attempts.size() == 2; }));
  settle();
  QStringList retried = attemptedIds();
  retried.sort();
  EXPECT_EQ(retried, (QStringList{"b", "c"})) << "the stopped watcher of a never connects again";
  for (const Attempt &attempt : attempts) {
    // The list now carries a new email for b, but its running watcher goes on with the record it
    // started with.
    if (attempt.accountId == "b") {
      EXPECT_EQ(attempt.email, "b@olvik.test");
    }
  }

  updates.watch({});
  attempts.clear();
  clock.advance(1h);
  settle();
  EXPECT_TRUE(attempts.isEmpty());
  EXPECT_TRUE(updates.watchedIds().isEmpty());
}

TEST_F(LiveUpdatesTest, aWatcherThatNeverConnectsWaitsLongerEachTimeUpToFiveMinutes) {
  updates.watch({testAccount("a")});
  const qint64 expected[] = {5, 10, 20, 40, 80, 160, 300, 300, 300};
  for (qint64 seconds : expected) {
    SCOPED_TRACE(seconds);
    const int before = int(attempts.size());
    // Waiting for the sleeper also guarantees a first attempt in the log, which the subtraction at
    // the end of the loop needs.
    ASSERT_TRUE(spinUntil([&] { return clock.sleeperCount() == 1; }));
    // Stops 1 ms short of the expected wait, then adds the missing millisecond, so a wait that is
    // too short and one that is too long both fail.
    clock.advance(std::chrono::seconds(seconds) - 1ms);
    settle();
    ASSERT_EQ(attempts.size(), before) << "not before the wait is over";
    clock.advance(1ms);
    ASSERT_TRUE(spinUntil([&] { return attempts.size() == before + 1; }));
    EXPECT_EQ(attempts[before].atMs - attempts[before - 1].atMs, seconds * 1000);
  }
}

TEST_F(LiveUpdatesTest, aRefusedLoginEndsTheWatcherUntilTheAccountIsWatchedAgain) {
  refuse.insert("a");
  updates.watch({testAccount("a"), testAccount("b")});
  // One sleeper for two attempts: b backs off after its lost connection, while a has ended after
  // the refusal.
  ASSERT_TRUE(spinUntil([&] { return attempts.size() == 2 && clock.sleeperCount() == 1; }));
  settle();
  clock.advance(1h - 1ms);
  settle();
  EXPECT_EQ(attemptedIds().count("a"), 1) << "no back-off and no retry after a refused login";

  // Signed in again under the same id: the account is stored, the list watched again.
  refuse.remove("a");
  const int before = int(attempts.size());
  updates.watch({testAccount("a", "again@olvik.test"), testAccount("b")});
  ASSERT_TRUE(spinUntil([&] { return attempts.size() == before + 1; }));
  settle();
  EXPECT_EQ(attempts.last().accountId, "a");
  EXPECT_EQ(attempts.last().email, "again@olvik.test") << "the new watcher uses the record stored now";
  EXPECT_EQ(attempts.size(), before + 1) << "b's running watcher is kept, not restarted";
  QStringList watched = updates.watchedIds();
  watched.sort();
  EXPECT_EQ(watched, (QStringList{"a", "b"}));
}

// A watcher that ended by itself must not block a new one for the same account and the same record
// once stopAll() has run.
TEST_F(LiveUpdatesTest, stopAllThenWatchStartsAnEndedWatcherAgain) {
  refuse.insert("a");
  updates.watch({testAccount("a")});
  ASSERT_TRUE(spinUntil([&] { return attempts.size() == 1; }));
  settle();
  await(updates.stopAll());
  updates.watch({testAccount("a")});
  ASSERT_TRUE(spinUntil([&] { return attempts.size() == 2; }));
}

TEST_F(LiveUpdatesTest, stoppingDuringTheBackOffEndsAtOnceWithoutAnotherAttempt) {
  updates.watch({testAccount("a"), testAccount("b")});
  ASSERT_TRUE(spinUntil([&] { return clock.sleeperCount() == 2; }));
  // Started rather than awaited, so a stop that hangs on the sleeping watchers fails the check
  // instead of blocking the test.
  auto stopping = start(updates.stopAll());
  ASSERT_TRUE(spinUntil([&] { return *stopping.done; })) << "the waits end without the clock moving";
  EXPECT_TRUE(updates.watchedIds().isEmpty());
  clock.advance(1h);
  settle();
  EXPECT_EQ(attempts.size(), 2);
}

TEST_F(LiveUpdatesTest, aWatcherStoppedWhileConnectingEndsWhenTheAttemptFails) {
  hold = std::make_shared<QPromise<void>>();
  hold->start();
  updates.watch({testAccount("a")});
  ASSERT_TRUE(spinUntil([&] { return attempts.size() == 1; }));
  // stopAll() returns although the attempt is still held. The watcher learns of the stop when the
  // attempt fails, and must then end instead of going to sleep.
  await(updates.stopAll());
  hold->finish();
  settle();
  EXPECT_EQ(clock.sleeperCount(), 0) << "a stopped watcher does not back off";
  clock.advance(1h);
  settle();
  EXPECT_EQ(attempts.size(), 1);
}

} // namespace
} // namespace olvik::test
