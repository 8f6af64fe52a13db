#pragma once

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <utility>

namespace olvik {

// Lets coroutines sleep until "something happened" (bytes arrived, a
// connection closed) or a time-out passes, whichever comes first. The owner
// calls wake() from its signal handlers; sleepers resume from the event loop,
// never inside the handler. Event-loop thread only; the context object must
// outlive every sleeper.
class ProgressWaiter {
public:
  explicit ProgressWaiter(QObject *context) : m_context(context) {}
  ProgressWaiter(const ProgressWaiter &) = delete;
  ProgressWaiter &operator=(const ProgressWaiter &) = delete;

private:
  struct State;

public:
  // The awaiter keeps its state on the heap, so the compiler may move it freely.
  class Sleep {
  public:
    Sleep(ProgressWaiter *owner, std::chrono::milliseconds timeout)
        : m_state(std::make_shared<State>()), m_owner(owner), m_timeout(timeout) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
      State &state = *m_state;
      state.handle = handle;
      state.context = m_owner->m_context;
      state.timer.setSingleShot(true);
      std::weak_ptr<State> weak = m_state;
      ProgressWaiter *owner = m_owner;
      QObject::connect(&state.timer, &QTimer::timeout, m_owner->m_context, [weak, owner] {
        if (const std::shared_ptr<State> s = weak.lock()) {
          s->timedOut = true;
          owner->m_sleepers.removeOne(s);
          s->resume();
        }
      });
      state.timer.start(m_timeout);
      m_owner->m_sleepers.append(m_state);
    }
    // False when the time-out passed without a wake().
    bool await_resume() const noexcept { return !m_state->timedOut; }

  private:
    std::shared_ptr<State> m_state;
    ProgressWaiter *m_owner;
    std::chrono::milliseconds m_timeout;
  };

  // co_await wait(limit): true when woken, false on time-out.
  QCoro::Task<bool> wait(std::chrono::milliseconds timeout) {
    // Awaited as a named local (GCC 12 coroutine rule, docs/development.md).
    Sleep sleep(this, timeout);
    co_return co_await sleep;
  }

  void wake() {
    const QList<std::shared_ptr<State>> sleepers = std::exchange(m_sleepers, {});
    for (const std::shared_ptr<State> &s : sleepers) s->resume();
  }

private:
  struct State {
    std::coroutine_handle<> handle;
    QObject *context = nullptr;
    QTimer timer;
    bool timedOut = false;
    void resume() {
      timer.stop();
      const std::coroutine_handle<> h = std::exchange(handle, {});
      if (h)
        QMetaObject::invokeMethod(
            context, [h] { h.resume(); }, Qt::QueuedConnection);
    }
  };
  QObject *m_context;
  QList<std::shared_ptr<State>> m_sleepers;
};

} // namespace olvik
