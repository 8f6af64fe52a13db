/*
 * Tests how ImapPool queues, times out, reruns and closes, using fake sessions and a manual clock
 * so that no network or real waiting decides the outcome. The pool gets its sessions from the
 * fixture's connect, and sessions, connects and test operations write to one shared log, whose
 * order is what many tests compare. Listing a session number in hangSessions makes that session's
 * first status call wait until the test or an abort releases it. Work moves on only while events
 * are processed, so after advancing the clock a test has to spin or drain before it looks at
 * results.
 */
#include "features/mail/data/imap_pool.h"

#include "account/mail_auth_exception.h"
#include "imap/imap_error.h"
#include "support/coro_test.h"
#include "support/drain.h"
#include "support/fake_mail_remote.h"
#include "support/sync_test_support.h"
#include "util/operation_timeout.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace olvik::test {
namespace {

using namespace std::chrono_literals;

// Stands in for one connection and records its end in the fixture's log, which it does not own.
// Sessions made by the fixture share one mailbox, so a reconnect finds the same folders.
class FakeSession final : public ImapSession {
public:
  FakeSession(std::shared_ptr<FakeMailbox> mailbox, int number, QStringList *log)
      : fake(std::move(mailbox)), number(number), log(log) {}

  MailRemote &remote() override { return fake; }
  bool isConnected() const override { return connected; }
  void abort() override {
    connected = false;
    log->append(QStringLiteral("abort #%1").arg(number));
    // The answer the run was waiting for arrives as the socket closes.
    if (hang) {
      // Releases the waiting status call as if it had succeeded, so the old run could carry on
      // with a late result. The pool has to stop it from reaching its write. Clearing the promise
      // afterwards makes a second abort harmless.
      hang->finish();
      hang.reset();
    }
  }
  QCoro::Task<> close() override {
    connected = false;
    log->append(QStringLiteral("close #%1").arg(number));
    co_return;
  }

  FakeMailRemote fake;
  int number;
  QStringList *log;
  bool connected = true;
  std::shared_ptr<QPromise<void>> hang;
};

class ImapPoolTest : public ::testing::Test {
protected:
  QCoro::Task<std::unique_ptr<ImapSession>> connect(EmailAccount account) {
    // Logged before the refusal check, so refused logins count as connects too.
    log << QStringLiteral("connect ") + account.id;
    if (refusals > 0) {
      // Each refusal is used up by one attempt. A refused attempt takes no session number, so
      // numbers count only the sessions really made, across all accounts.
      --refusals;
      throw MailAuthException(QStringLiteral("неверный пароль"));
    }
    auto session = std::make_unique<FakeSession>(mailbox, ++sessions, &log);
    FakeSession *raw = session.get();
    // The hook is stored inside the session it points to, so the raw pointer is not used after the
    // session is gone.
    raw->fake.before = [this, raw](QString call) { return hook(raw, call); };
    co_return session;
  }

  QCoro::Task<> hook(FakeSession *session, QString call) {
    // Each listed session hangs on its first status call only.
    if (!hangSessions.contains(session->number) || !call.startsWith(QStringLiteral("status"))) co_return;
    // Taken off the list before waiting, so later status calls on this session pass straight
    // through.
    hangSessions.remove(session->number);
    session->hang = std::make_shared<QPromise<void>>();
    session->hang->start();
    hanging = session;
    // A copy of the future is kept because abort resets the promise while this coroutine is still
    // waiting.
    const QFuture<void> wait = session->hang->future();
    co_await wait;
  }

  // An operation that reads the Inbox status and then "writes" what it read.
  MailGateway::Operation readThenWrite(QString name) {
    // The lambda is not itself a coroutine. It passes the name on as a parameter, which is copied
    // into the coroutine's frame, so a running operation does not depend on the lambda staying
    // alive.
    return [this, name](MailRemote &remote) { return readThenWriteOn(&remote, name); };
  }
  QCoro::Task<> readThenWriteOn(MailRemote *remote, QString name) {
    // Counts the calls per name, so the log tells a rerun ("op start 2") from the first run.
    const int run = ++runs[name];
    log << QStringLiteral("%1 start %2").arg(name).arg(run);
    auto asking = remote->status(QStringLiteral("INBOX"));
    co_await asking;
    // Reached only if the status call returned normally. A "write" entry therefore proves that the
    // run was allowed to act on what it read.
    log << QStringLiteral("%1 write %2").arg(name).arg(run);
  }

  std::shared_ptr<FakeMailbox> mailbox = inboxOnly();
  static std::shared_ptr<FakeMailbox> inboxOnly() {
    auto mailbox = std::make_shared<FakeMailbox>();
    FakeFolder inbox;
    inbox.folder = RemoteFolder{QStringLiteral("INBOX"), QStringLiteral("INBOX"), MailboxRole::inbox};
    mailbox->folders.append(inbox);
    return mailbox;
  }
  ManualClock clock;
  QStringList log;
  QMap<QString, int> runs;
  QSet<int> hangSessions;
  FakeSession *hanging = nullptr;
  int sessions = 0;
  int refusals = 0;
  // Declared last and so destroyed first, while the log, clock and counters that its connector
  // uses still exist.
  ImapPool pool{[this](EmailAccount account) { return connect(account); }, clock};
};

TEST_F(ImapPoolTest, runsOneAccountsOperationsInOrderAndAnotherAccountsAlongside) {
  hangSessions = {1};
  auto first = start(pool.run(testAccount("a"), readThenWrite("a1")));
  auto second = start(pool.run(testAccount("a"), readThenWrite("a2")));
  ASSERT_TRUE(spinUntil([&] { return hanging != nullptr; }));
  // Account b is started only once a1 hangs in session 1, so the hang cannot fall on b.
  auto other = start(pool.run(testAccount("b"), readThenWrite("b1")));
  ASSERT_TRUE(spinUntil([&] { return *other.done; }));
  // b1 has finished while a2 has not started: the queue holds back one account, not the others.
  EXPECT_FALSE(log.contains("a2 start 1"));

  // The first fails with an error of its own; the second still runs, on the same connection.
  runs["a1"] = 0;
  // The error comes out of the status call inside a1. It does not speak of a lost connection, so
  // a1 is neither rerun nor reconnected, and a2 uses the session that is already open.
  hanging->hang->setException(std::make_exception_ptr(std::runtime_error("ошибка операции")));
  hanging->hang->finish();
  ASSERT_TRUE(spinUntil([&] { return *second.done; })) << log.join(" | ").toStdString() << *first.done;
  EXPECT_TRUE(*first.done);
  EXPECT_TRUE(*first.error);
  EXPECT_FALSE(*second.error);
  EXPECT_EQ(log.filter("connect a").size(), 1);
  EXPECT_LT(log.indexOf("b1 write 1"), log.indexOf("a2 start 1"));
}

TEST_F(ImapPoolTest, timeOutEndsTheRunBeforeTheRerunAndDropsWhatItReadLate) {
  hangSessions = {1};
  auto task = start(pool.run(testAccount("a"), readThenWrite("op")));
  ASSERT_TRUE(spinUntil([&] { return hanging != nullptr; }));
  // One second short of the 90 s limit. Draining events gives a timer that fired too early the
  // chance to show itself.
  clock.advance(89s);
  drainEvents();
  EXPECT_FALSE(*task.done);
  clock.advance(1s);
  ASSERT_TRUE(spinUntil([&] { return *task.done; }));

  EXPECT_FALSE(*task.error);
  // The abort lets the first status call return, yet "op write 1" is absent: the late answer was
  // discarded. The second connect follows the close, so the two runs do not overlap.
  EXPECT_EQ(log.join(" | ").toStdString(),
            "connect a | op start 1 | abort #1 | close #1 | connect a | op start 2 | op write 2");
}

// A timed-out run stuck on something other than its connection is waited for
// a while only: the rerun then starts, and the account's queue moves on.
TEST_F(ImapPoolTest, aTimedOutRunThatNeverUnwindsHoldsTheQueueForTheUnwindLimitOnly) {
  auto stuck = std::make_shared<QPromise<void>>();
  stuck->start();
  int calls = 0;
  auto task = start(pool.run(testAccount("a"), [&calls, stuck](MailRemote &) -> QCoro::Task<> {
    // Only the first call gets stuck; the rerun returns at once.
    if (++calls > 1) co_return;
    const QFuture<void> never = stuck->future();
    co_await never; // not a remote call: revoking the remote cannot end it
  }));
  auto next = start(pool.run(testAccount("a"), readThenWrite("next")));
  ASSERT_TRUE(spinUntil([&] { return calls == 1; }));
  clock.advance(90s);
  // The abort ends nothing here, since the run does not wait on its session. The task therefore
  // stays open until the unwind limit has also passed.
  ASSERT_TRUE(spinUntil([&] { return log.contains("abort #1"); }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(*task.done);
  clock.advance(ImapPool::kUnwindLimit);
  ASSERT_TRUE(spinUntil([&] { return *task.done && *next.done; }));
  EXPECT_FALSE(*task.error);
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(*next.error);
  // Releases the promise on which the abandoned first run still waits.
  stuck->finish();
}

TEST_F(ImapPoolTest, failsWithATimeOutWhenTheRerunTimesOutToo) {
  hangSessions = {1, 2};
  auto task = start(pool.run(testAccount("a"), readThenWrite("op")));
  ASSERT_TRUE(spinUntil([&] { return hanging && hanging->number == 1; }));
  clock.advance(90s);
  ASSERT_TRUE(spinUntil([&] { return hanging->number == 2 && hanging->hang; }));
  // The rerun has a limit of its own, counted from its start, so the clock is moved again only
  // once it hangs in session 2.
  clock.advance(90s);
  ASSERT_TRUE(spinUntil([&] { return *task.done; }));

  ASSERT_TRUE(*task.error);
  EXPECT_THROW(std::rethrow_exception(*task.error), OperationTimeout);
  // Two connects and no third: a time-out in the rerun goes to the caller.
  EXPECT_EQ(log.filter("connect").size(), 2);
  EXPECT_FALSE(log.contains("op write 1"));
  EXPECT_FALSE(log.contains("op write 2"));
}

TEST_F(ImapPoolTest, rerunsOnceOnlyAfterAConnectionProblem) {
  const ImapResponseCode none;
  struct Row {
    const char *name;
    std::exception_ptr error;
    bool rerun;
  };
  // The two NO rows differ only in the server's text, so the text alone decides whether a NO
  // counts as a connection problem.
  const QList<Row> rows = {
      {"lost connection", std::make_exception_ptr(ImapConnectionLost("Соединение потеряно")), true},
      {"client time-out", std::make_exception_ptr(ImapTimeout("Сервер молчит")), true},
      {"NO speaking of a closed connection",
       std::make_exception_ptr(ImapCommandError(ImapResponse::Status::No, none, "Connection closed", "Ошибка")), true},
      {"NO with another text",
       std::make_exception_ptr(ImapCommandError(ImapResponse::Status::No, none, "Mailbox is locked", "Ошибка")), false},
      {"refused login", std::make_exception_ptr(MailAuthException("нет")), false},
      {"the operation's own error", std::make_exception_ptr(std::runtime_error("своя ошибка")), false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    int calls = 0;
    const std::exception_ptr error = row.error;
    // Each row uses its own account, so no connection is carried over from an earlier row and the
    // log can be filtered by the row's name.
    auto task = start(pool.run(testAccount(row.name), [&calls, error](MailRemote &) -> QCoro::Task<> {
      // Throws on the first call only, so a rerun succeeds. Expected are two calls, two connects
      // and no error, or else one call, one connect and the error passed on.
      if (++calls == 1) std::rethrow_exception(error);
      co_return;
    }));
    ASSERT_TRUE(spinUntil([&] { return *task.done; }));
    EXPECT_EQ(calls, row.rerun ? 2 : 1);
    EXPECT_EQ(bool(*task.error), !row.rerun);
    EXPECT_EQ(log.filter(QStringLiteral("connect ") + row.name).size(), row.rerun ? 2 : 1);
  }
}

TEST_F(ImapPoolTest, closesTheConnectionNinetySecondsAfterTheLastOperation) {
  await(pool.run(testAccount("a"), readThenWrite("op")));
  clock.advance(89s);
  drainEvents();
  await(pool.run(testAccount("a"), readThenWrite("op")));
  // By now 178 s have passed since the first operation, but only 89 s since the second. The
  // connection is still open because each operation starts the count afresh.
  clock.advance(89s);
  drainEvents();
  EXPECT_TRUE(pool.hasSession("a"));
  EXPECT_FALSE(log.contains("close #1"));
  // Completes 90 s since the last operation.
  clock.advance(1s);
  ASSERT_TRUE(spinUntil([&] { return !pool.hasSession("a"); }));
  EXPECT_TRUE(log.contains("close #1"));
  EXPECT_EQ(log.filter("connect").size(), 1);
}

TEST_F(ImapPoolTest, aRefusedLoginReachesTheCallerWithoutARetryAndTheNextOperationTriesAgain) {
  refusals = 1;
  EXPECT_THROW(await(pool.run(testAccount("a"), readThenWrite("op"))), MailAuthException);
  // One connect and no "op start": the operation was not called, and the refusal was not retried.
  EXPECT_EQ(log, QStringList({"connect a"}));
  await(pool.run(testAccount("a"), readThenWrite("op")));
  // The second attempt logs "op start 1" because the refused one never reached the operation.
  EXPECT_EQ(log, QStringList({"connect a", "connect a", "op start 1", "op write 1"}));
}

TEST_F(ImapPoolTest, endingAnAccountStopsItsRunWithoutARerunAndFailsTheRunsQueuedBehindIt) {
  hangSessions = {1};
  auto running = start(pool.run(testAccount("a"), readThenWrite("op")));
  auto queued = start(pool.run(testAccount("a"), readThenWrite("queued")));
  auto other = start(pool.run(testAccount("b"), readThenWrite("other")));
  // Account b must be finished and a1's session hanging before the end, so that b has an idle
  // connection to keep and a has a run to stop.
  ASSERT_TRUE(spinUntil([&] { return hanging != nullptr && *other.done; }));

  auto ending = start(pool.endAccount(QStringLiteral("a")));
  ASSERT_TRUE(spinUntil([&] { return *ending.done; }));
  EXPECT_FALSE(*ending.error);
  ASSERT_TRUE(*running.done) << "the stopped run has unwound before the end completes";
  ASSERT_TRUE(*queued.done);
  ASSERT_TRUE(*running.error);
  EXPECT_THROW(std::rethrow_exception(*running.error), AccountRemoved);
  ASSERT_TRUE(*queued.error);
  EXPECT_THROW(std::rethrow_exception(*queued.error), AccountRemoved);
  // The pattern leaves out account b's lines. The abort released the waiting status call, so the
  // absence of "op write 1" shows that the stopped run could not go on.
  EXPECT_EQ(log.filter(QRegularExpression("^(connect a|op |queued |abort #1|close #1)")).join(" | ").toStdString(),
            "connect a | op start 1 | abort #1 | close #1")
      << "no second run, nothing written, nothing queued started";
  EXPECT_FALSE(pool.hasSession("a"));
  EXPECT_TRUE(pool.hasSession("b")) << "another account's connection stays";

  // Whatever is asked after the end runs as usual.
  await(pool.run(testAccount("a"), readThenWrite("later")));
  EXPECT_TRUE(log.contains("later write 1"));
}

// A stopped server may go on serving the connections it had while it refuses
// new ones: after renewConnection the next run does not trust the kept one,
// and when the server refuses, that run fails instead of answering from it.
TEST_F(ImapPoolTest, renewingMakesTheNextRunConnectAnewAndLogsTheKeptConnectionOut) {
  await(pool.run(testAccount("a"), readThenWrite("op")));
  pool.renewConnection(QStringLiteral("a"));
  await(pool.run(testAccount("a"), readThenWrite("op")));
  EXPECT_EQ(log.filter("connect").size(), 2);
  // The run does not wait for the old connection's logout, so the test spins until it is logged.
  ASSERT_TRUE(spinUntil([&] { return log.contains("close #1"); }));
  // Once only: the run after it keeps the new connection.
  await(pool.run(testAccount("a"), readThenWrite("op")));
  EXPECT_EQ(log.filter("connect").size(), 2);

  pool.renewConnection(QStringLiteral("a"));
  refusals = 1;
  EXPECT_THROW(await(pool.run(testAccount("a"), readThenWrite("op"))), MailAuthException);
  // Still 3 after the refusal: the operation was not run on the connection that was to be
  // replaced.
  EXPECT_EQ(runs["op"], 3);
  // The old connection is logged out even though no new one took its place, which leaves the
  // account without a session.
  ASSERT_TRUE(spinUntil([&] { return log.contains("close #2"); }));
  EXPECT_FALSE(pool.hasSession("a"));
}

TEST_F(ImapPoolTest, closeAllLogsOutEveryAccount) {
  await(pool.run(testAccount("a"), readThenWrite("a")));
  await(pool.run(testAccount("b"), readThenWrite("b")));
  // The closes are checked without spinning, so closeAll must not complete before both sessions
  // are closed.
  await(pool.closeAll());
  EXPECT_TRUE(log.contains("close #1"));
  EXPECT_TRUE(log.contains("close #2"));
  EXPECT_FALSE(pool.hasSession("a"));
  EXPECT_FALSE(pool.hasSession("b"));
}

} // namespace
} // namespace olvik::test
