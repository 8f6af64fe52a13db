/*
 * Runs real time on Qt timers and simulated time on a list of waiting entries. Simulated sleeps
 * and timers share that list: sleep() stores a promise, callAfter() a handle with its callback,
 * and advance() takes out the due entries and fires them in deadline order. A negative sleep or
 * timer duration counts as zero.
 */
#include "util/clock.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QDateTime>
#include <QPromise>
#include <QTimer>

#include <algorithm>

namespace olvik {

Clock &Clock::system() {
  static SystemClock clock;
  return clock;
}

std::unique_ptr<QObject> Clock::callAfter(std::chrono::milliseconds duration, std::function<void()> callback) {
  auto timer = std::make_unique<QTimer>();
  timer->setTimerType(Qt::PreciseTimer);
  timer->setSingleShot(true);
  // The timer is also the connection's context and the returned handle, so destroying it ends both
  // the countdown and the callback.
  QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(callback));
  timer->start(std::max(duration, std::chrono::milliseconds(0)));
  return timer;
}

qint64 SystemClock::nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }

QCoro::Task<> SystemClock::sleep(std::chrono::milliseconds duration) {
  co_await QCoro::sleepFor(std::max(duration, std::chrono::milliseconds(0)));
}

ManualClock::ManualClock(qint64 startMs) : m_now(startMs) {}

ManualClock::~ManualClock() {
  // Pending sleeps finish early so that coroutines awaiting them can continue; timer callbacks are
  // dropped uncalled.
  for (auto &sleeper : m_sleepers)
    if (sleeper.wake) sleeper.wake->finish();
}

QCoro::Task<> ManualClock::sleep(std::chrono::milliseconds duration) {
  auto wake = std::make_shared<QPromise<void>>();
  wake->start();
  const QFuture<void> future = wake->future();
  if (duration.count() <= 0) {
    wake->finish();
  } else {
    m_sleepers.push_back({m_now + duration.count(), m_nextOrder++, wake, nullptr, {}});
  }
  co_await future;
}

std::unique_ptr<QObject> ManualClock::callAfter(std::chrono::milliseconds duration, std::function<void()> callback) {
  auto handle = std::make_unique<QObject>();
  // Even a zero duration waits for the next advance(), unlike sleep(), which then completes at
  // once.
  m_sleepers.push_back(
      {m_now + std::max<qint64>(duration.count(), 0), m_nextOrder++, nullptr, handle.get(), std::move(callback)});
  return handle;
}

void ManualClock::advance(std::chrono::milliseconds duration) {
  // Time jumps to the end before anything fires: from 1000, advance(500) fires deadlines 1200 and
  // 1500, and both see nowMs() as 1500.
  m_now += duration.count();
  std::vector<Sleeper> due;
  auto split = std::stable_partition(m_sleepers.begin(), m_sleepers.end(),
                                     [this](const Sleeper &s) { return s.deadline > m_now; });
  due.assign(split, m_sleepers.end());
  // Due entries leave the list before any is woken, so a sleep started in response waits for a
  // later advance().
  m_sleepers.erase(split, m_sleepers.end());
  std::sort(due.begin(), due.end(), [](const Sleeper &a, const Sleeper &b) {
    return a.deadline != b.deadline ? a.deadline < b.deadline : a.order < b.order;
  });
  for (auto &sleeper : due) {
    if (sleeper.wake) sleeper.wake->finish();
    // Queued like a timer's timeout: it runs from the event loop, and not at
    // all once the handle is gone.
    else if (sleeper.handle)
      QMetaObject::invokeMethod(sleeper.handle, std::move(sleeper.callback), Qt::QueuedConnection);
  }
}

} // namespace olvik
