#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

template <typename T>
class QPromise;

namespace olvik {

// Time as the application sees it: wall-clock milliseconds since the Unix
// epoch and sleeps on the event loop. Services take a Clock so tests can move
// time with ManualClock instead of sleeping.
class Clock {
public:
  virtual ~Clock() = default;
  virtual qint64 nowMs() const = 0;
  virtual QCoro::Task<> sleep(std::chrono::milliseconds duration) = 0;
  // Calls `callback` from the event loop once `duration` has passed, unless
  // the returned handle is destroyed first. On real time: a precise timer, as
  // a coarse one may fire 5 % late (1.5 s of a 30 s countdown shown to the second).
  virtual std::unique_ptr<QObject> callAfter(std::chrono::milliseconds duration, std::function<void()> callback);

  // The process-wide real clock.
  static Clock &system();
};

class SystemClock final : public Clock {
public:
  qint64 nowMs() const override;
  QCoro::Task<> sleep(std::chrono::milliseconds duration) override;
};

// A clock that only moves when told: sleepers wake, in deadline order, when
// advance() passes their deadline. Event-loop thread only.
class ManualClock final : public Clock {
public:
  explicit ManualClock(qint64 startMs = 1'700'000'000'000);
  ~ManualClock() override;

  qint64 nowMs() const override { return m_now; }
  QCoro::Task<> sleep(std::chrono::milliseconds duration) override;
  std::unique_ptr<QObject> callAfter(std::chrono::milliseconds duration, std::function<void()> callback) override;

  // Moves time forward and wakes every sleeper (and timer) whose deadline has come.
  void advance(std::chrono::milliseconds duration);
  // How many sleepers and timers are waiting (lets a test know a task reached its sleep).
  int sleeperCount() const { return int(m_sleepers.size()); }

private:
  // A sleeper has `wake`; a timer has `handle` and `callback` instead.
  struct Sleeper {
    qint64 deadline;
    quint64 order;
    std::shared_ptr<QPromise<void>> wake;
    QPointer<QObject> handle;
    std::function<void()> callback;
  };
  qint64 m_now;
  quint64 m_nextOrder = 0;
  std::vector<Sleeper> m_sleepers;
};

} // namespace olvik
