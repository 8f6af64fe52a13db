#include "support/drain.h"

#include "core/storage/mail_database.h"
#include "support/coro_test.h"

#include <QCoroTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

namespace olvik::test {
namespace {

using namespace std::chrono_literals;

// Each step queues the next: a chain only a drain that repeats until quiet finishes.
void queueSteps(int *done, int left) {
  if (left == 0) return;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [done, left] {
        ++*done;
        queueSteps(done, left - 1);
      },
      Qt::QueuedConnection);
}

TEST(Drain, runsQueuedWorkThatQueuesMoreUntilNoneIsLeft) {
  int done = 0;
  queueSteps(&done, 200);
  QTimer::singleShot(0, [&done] { QTimer::singleShot(0, [&done] { done += 1000; }); });
  auto *doomed = new QObject;
  QPointer<QObject> watch(doomed);
  doomed->deleteLater();

  drainEvents();
  EXPECT_EQ(done, 1200);
  EXPECT_TRUE(watch.isNull());
}

// Database jobs and event-loop steps in turn, each job slow enough that a
// single wait on the queue would come back before the next job is given.
QCoro::Task<> jobsAndSteps(MailDatabase &database, int *steps) {
  for (int i = 0; i < 5; ++i) {
    co_await database.run([](SqliteConnection &) { QThread::msleep(5); });
    co_await QCoro::sleepFor(0ms);
    ++*steps;
  }
}

TEST(Drain, waitsOutDatabaseJobsGivenWhileItWaits) {
  const auto database = await(MailDatabase::openWith(QStringLiteral(":memory:")));
  int steps = 0;
  auto task = jobsAndSteps(*database, &steps);
  drain(*database);
  EXPECT_EQ(steps, 5);
  EXPECT_TRUE(task.isReady());
}

} // namespace
} // namespace olvik::test
