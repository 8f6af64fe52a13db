#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QPromise>

#include <functional>
#include <memory>
#include <type_traits>

namespace olvik {

// Collapses concurrent duplicates: while an operation for a key runs, every
// further caller of that key awaits the same run and gets its result or its
// error; the first call after it ends starts a new run. Event-loop thread only.
// The object may be destroyed while a run is in flight; the run still completes
// and its awaiters are still answered.
template <typename Key, typename T>
class SingleFlight {
public:
  using Operation = std::function<QCoro::Task<T>()>;

  QCoro::Task<T> run(Key key, Operation operation) {
    QFuture<T> future;
    if (const auto it = m_state->running.constFind(key); it != m_state->running.cend()) {
      future = *it;
    } else {
      future = start(key, std::move(operation));
    }
    if constexpr (std::is_void_v<T>) {
      co_await future;
    } else {
      co_return co_await future;
    }
  }

  bool isRunning(const Key &key) const { return m_state->running.contains(key); }

private:
  struct State {
    QHash<Key, QFuture<T>> running;
  };

  QFuture<T> start(const Key &key, Operation operation) {
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    m_state->running.insert(key, future);
    drive(m_state, key, std::move(operation), std::move(promise));
    return future;
  }

  static QCoro::Task<> drive(std::shared_ptr<State> state, Key key, Operation operation,
                             std::shared_ptr<QPromise<T>> promise) {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await operation();
      } else {
        promise->addResult(co_await operation());
      }
    } catch (...) {
      promise->setException(std::current_exception());
    }
    // Forget the run before answering, so an awaiter that calls again starts a new one.
    state->running.remove(key);
    promise->finish();
  }

  std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace olvik
