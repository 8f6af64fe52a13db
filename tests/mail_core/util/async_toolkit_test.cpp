/*
 * Tests the helpers that control when coroutines run: sharing one run among callers with the same
 * key, queueing work by key, a clock moved by hand and tasks that no one awaits. Most tests start
 * several tasks before awaiting the first, so the work really overlaps, and record the order of
 * events in local variables. Those locals are captured by reference and must outlive the tasks.
 */
#include "support/coro_test.h"
#include "support/drain.h"
#include "support/log_capture.h"
#include "support/wait_until.h"
#include "util/clock.h"
#include "util/detached.h"
#include "util/log_categories.h"
#include "util/serial_queue.h"
#include "util/single_flight.h"

#include <QCoroTimer>
#include <QString>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;
using olvik::test::await;

namespace olvik {
namespace {

// Suspends for a short real time, so an operation using it stays unfinished while other calls
// arrive. Tests also await it to let background tasks run.
QCoro::Task<> tick(std::chrono::milliseconds d = 5ms) { co_await QCoro::sleepFor(d); }

// The operation is still suspended when the second and third calls come in, so they join it. After
// the run the key is free again.
TEST(SingleFlight, concurrentCallersShareOneRunAndItsResult) {
  SingleFlight<QString, int> flight;
  int runs = 0;
  auto op = [&]() -> QCoro::Task<int> {
    ++runs;
    co_await tick(20ms);
    co_return 42;
  };
  auto all = [&]() -> QCoro::Task<std::vector<int>> {
    auto a = flight.run(QStringLiteral("k"), op);
    auto b = flight.run(QStringLiteral("k"), op);
    auto c = flight.run(QStringLiteral("k"), op);
    std::vector<int> out;
    out.push_back(co_await a);
    out.push_back(co_await b);
    out.push_back(co_await c);
    co_return out;
  };
  EXPECT_EQ(await(all()), (std::vector<int>{42, 42, 42}));
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(flight.isRunning(QStringLiteral("k")));
}

TEST(SingleFlight, errorReachesEveryWaiterAndNextCallStartsAfresh) {
  SingleFlight<int, int> flight;
  int runs = 0;
  auto failing = [&]() -> QCoro::Task<int> {
    ++runs;
    co_await tick();
    throw std::runtime_error("boom");
  };
  auto both = [&]() -> QCoro::Task<int> {
    auto a = flight.run(1, failing);
    auto b = flight.run(1, failing);
    int errors = 0;
    try {
      co_await a;
    } catch (const std::runtime_error &e) {
      // Adds one only if the message matches, so a total of 2 means that both waiters received the
      // original error.
      errors += QString::fromUtf8(e.what()) == u"boom";
    }
    try {
      co_await b;
    } catch (const std::runtime_error &e) {
      errors += QString::fromUtf8(e.what()) == u"boom";
    }
    co_return errors;
  };
  EXPECT_EQ(await(both()), 2);
  EXPECT_EQ(runs, 1);
  // A failure is not remembered: with the key free again, this call runs its own operation and
  // raises the run count to 2.
  EXPECT_EQ(await(flight.run(1,
                             [&]() -> QCoro::Task<int> {
                               ++runs;
                               co_return 7;
                             })),
            7);
  EXPECT_EQ(runs, 2);
}

// Keys 1, 2 and 1 give two runs, since the third call joins the first.
TEST(SingleFlight, differentKeysRunSeparatelyAndVoidWorks) {
  SingleFlight<int, void> flight;
  int runs = 0;
  auto op = [&]() -> QCoro::Task<> {
    ++runs;
    co_await tick();
  };
  auto go = [&]() -> QCoro::Task<> {
    auto a = flight.run(1, op);
    auto b = flight.run(2, op);
    auto c = flight.run(1, op);
    co_await a;
    co_await b;
    co_await c;
  };
  await(go());
  EXPECT_EQ(runs, 2);
}

TEST(SerialQueue, runsOneKeyInOrderAndKeysInParallel) {
  SerialQueue<int> queue;
  std::vector<QString> log;
  // The name and delay are captured by value, because a queued step may start long after this
  // function has returned.
  auto step = [&](QString name, std::chrono::milliseconds d) {
    return [&log, name, d]() -> QCoro::Task<> {
      log.push_back(name + QStringLiteral("+"));
      co_await QCoro::sleepFor(d);
      log.push_back(name + QStringLiteral("-"));
    };
  };
  // The delays make wrong scheduling visible. Run in parallel, a2 would start before a1 has ended
  // its 30 ms, and if b1 waited for key 1 it would start after a1.
  auto go = [&]() -> QCoro::Task<> {
    auto a1 = queue.run<void>(1, step(QStringLiteral("a1"), 30ms));
    auto a2 = queue.run<void>(1, step(QStringLiteral("a2"), 1ms));
    auto b1 = queue.run<void>(2, step(QStringLiteral("b1"), 5ms));
    co_await a1;
    co_await a2;
    co_await b1;
  };
  await(go());
  // A missing entry gives the length of the log, a position later than any real one.
  auto pos = [&](const char *s) { return std::find(log.begin(), log.end(), QString::fromLatin1(s)) - log.begin(); };
  EXPECT_LT(pos("a1-"), pos("a2+")) << "a2 must not start before a1 ends";
  EXPECT_LT(pos("b1+"), pos("a1-")) << "another key must not wait for key 1";
  EXPECT_FALSE(queue.isBusy(1));
}

TEST(SerialQueue, failureGoesToItsCallerAndDoesNotBlockTheQueue) {
  SerialQueue<QString> queue;
  const QString key = QStringLiteral("acc");
  auto go = [&]() -> QCoro::Task<QString> {
    auto bad = queue.run<int>(key, []() -> QCoro::Task<int> {
      co_await tick();
      throw std::runtime_error("first failed");
    });
    // Queued while the first operation is still suspended, so it has to survive the failure ahead
    // of it in the same queue.
    auto good = queue.run<int>(key, []() -> QCoro::Task<int> { co_return 5; });
    QString result;
    try {
      co_await bad;
    } catch (const std::runtime_error &e) {
      result = QString::fromUtf8(e.what());
    }
    result += QString::number(co_await good);
    co_return result;
  };
  EXPECT_EQ(await(go()), QStringLiteral("first failed5"));
}

// A timer (the outbox's countdown) runs from the event loop once its time has
// come, never inside advance(), and never once its handle is gone.
TEST(ManualClock, callsATimerFromTheEventLoopWhenItsTimeComesUnlessItsHandleWentFirst) {
  // From 1000 the timers are due at 1300, 1100, 1100 and 1200. The handles are kept in variables
  // because dropping one cancels its timer.
  ManualClock clock(1000);
  std::vector<int> called;
  auto late = clock.callAfter(300ms, [&] { called.push_back(3); });
  auto first = clock.callAfter(100ms, [&] { called.push_back(1); });
  auto dropped = clock.callAfter(100ms, [&] { called.push_back(2); });
  auto droppedWhileDue = clock.callAfter(200ms, [&] { called.push_back(4); });
  // Pending timers are counted together with sleeping coroutines.
  EXPECT_EQ(clock.sleeperCount(), 4);
  dropped.reset();
  clock.advance(200ms);
  EXPECT_TRUE(called.empty()) << "not inside advance()";
  // At 1200 this timer is already due but not yet called, and dropping its handle still cancels
  // it.
  droppedWhileDue.reset();
  test::drainEvents();
  EXPECT_EQ(called, std::vector<int>{1});
  clock.advance(100ms);
  test::drainEvents();
  EXPECT_EQ(called, (std::vector<int>{1, 3}));
}

TEST(SystemClock, aTimerIsPreciseAndADroppedHandleCancelsIt) {
  std::vector<int> called;
  auto kept = Clock::system().callAfter(0ms, [&] { called.push_back(1); });
  auto dropped = Clock::system().callAfter(0ms, [&] { called.push_back(2); });
  // Relies on the system clock's handle being a QTimer. The assertion stops the test before a null
  // pointer is used.
  auto *timer = qobject_cast<QTimer *>(kept.get());
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->timerType(), Qt::PreciseTimer) << "a coarse timer may fire 5 % late";
  dropped.reset();
  ASSERT_TRUE(test::waitUntil([&] { return !called.empty(); }));
  // Gives the dropped timer a chance to fire wrongly before the list is compared.
  test::drainEvents();
  EXPECT_EQ(called, std::vector<int>{1});
}

// The sleepers start in the order 300, 100, 200, so waking by deadline differs from waking by
// start.
TEST(ManualClock, wakesSleepersInDeadlineOrderOnlyWhenTimeMoves) {
  ManualClock clock(1000);
  std::vector<int> woke;
  runDetached(logSync(), "sleeper", [&]() -> QCoro::Task<> {
    co_await clock.sleep(300ms);
    woke.push_back(3);
  });
  runDetached(logSync(), "sleeper", [&]() -> QCoro::Task<> {
    co_await clock.sleep(100ms);
    woke.push_back(1);
  });
  runDetached(logSync(), "sleeper", [&]() -> QCoro::Task<> {
    co_await clock.sleep(200ms);
    woke.push_back(2);
  });
  EXPECT_EQ(clock.sleeperCount(), 3);
  // Real time passes here, but the manual clock stands still and no sleeper may wake.
  await(tick());
  EXPECT_TRUE(woke.empty());
  // Moves to 1250, past the deadlines 1100 and 1200. The later step of 50 ms lands exactly on
  // 1300, which is enough to wake the last sleeper.
  clock.advance(250ms);
  await(tick());
  EXPECT_EQ(woke, (std::vector<int>{1, 2}));
  EXPECT_EQ(clock.nowMs(), 1250);
  clock.advance(50ms);
  await(tick());
  EXPECT_EQ(woke, (std::vector<int>{1, 2, 3}));
}

// The handler runs in addition to the log line, not instead of it. The 30 ms wait leaves the task,
// which throws after 5 ms, ample time to fail.
TEST(RunDetached, catchesWhatTheTaskThrowsAndLogsItAsAWarningInItsCategory) {
  test::LogCapture log;
  bool caught = false;
  runDetached(
      logImap(), "pooled operation",
      []() -> QCoro::Task<> {
        co_await tick();
        throw std::runtime_error("background failure");
      },
      [&](std::exception_ptr) { caught = true; });
  await(tick(30ms));
  EXPECT_TRUE(caught);
  const QList<test::LogCapture::Line> lines = log.lines();
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0].type, QtWarningMsg);
  EXPECT_EQ(lines[0].category, QStringLiteral("olvik.imap"));
  EXPECT_EQ(lines[0].text, QStringLiteral("pooled operation failed: background failure"));
}

// A thrown value without a message is logged as "unknown error", so the failure still leaves a
// trace.
TEST(RunDetached, logsAFailureEvenWithoutAnErrorHandler) {
  test::LogCapture log;
  runDetached(logSync(), "account sync", []() -> QCoro::Task<> {
    co_await tick();
    throw 42; // not a std::exception
  });
  await(tick(30ms));
  EXPECT_EQ(log.texts(QStringLiteral("olvik.sync")), QStringList{QStringLiteral("account sync failed: unknown error")});
}

} // namespace
} // namespace olvik
