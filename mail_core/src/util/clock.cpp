#include "util/clock.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QDateTime>
#include <QPromise>

#include <algorithm>

namespace olvik {

Clock &Clock::system() {
  static SystemClock clock;
  return clock;
}

qint64 SystemClock::nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }

QCoro::Task<> SystemClock::sleep(std::chrono::milliseconds duration) {
  co_await QCoro::sleepFor(std::max(duration, std::chrono::milliseconds(0)));
}

ManualClock::ManualClock(qint64 startMs) : m_now(startMs) {}

ManualClock::~ManualClock() {
  for (auto &sleeper : m_sleepers) sleeper.wake->finish();
}

QCoro::Task<> ManualClock::sleep(std::chrono::milliseconds duration) {
  auto wake = std::make_shared<QPromise<void>>();
  wake->start();
  const QFuture<void> future = wake->future();
  if (duration.count() <= 0) {
    wake->finish();
  } else {
    m_sleepers.push_back({m_now + duration.count(), m_nextOrder++, wake});
  }
  co_await future;
}

void ManualClock::advance(std::chrono::milliseconds duration) {
  m_now += duration.count();
  std::vector<Sleeper> due;
  auto split = std::stable_partition(m_sleepers.begin(), m_sleepers.end(),
                                     [this](const Sleeper &s) { return s.deadline > m_now; });
  due.assign(split, m_sleepers.end());
  m_sleepers.erase(split, m_sleepers.end());
  std::sort(due.begin(), due.end(), [](const Sleeper &a, const Sleeper &b) {
    return a.deadline != b.deadline ? a.deadline < b.deadline : a.order < b.order;
  });
  for (auto &sleeper : due) sleeper.wake->finish();
}

} // namespace olvik
