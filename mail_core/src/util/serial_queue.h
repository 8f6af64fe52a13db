#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QPromise>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace olvik {

// Runs the operations of one key strictly one after another, in the order they
// were submitted; operations of different keys run in parallel. A failed
// operation reports its error to its own caller and does not block the queue.
// Event-loop thread only; the queue may be destroyed while operations run.
template <typename Key>
class SerialQueue {
public:
  template <typename T>
  QCoro::Task<T> run(Key key, std::function<QCoro::Task<T>()> operation) {
    const std::shared_ptr<State> state = m_state;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    const quint64 ticket = ++state->nextTicket;
    const bool waits = state->tails.contains(key);
    const QFuture<void> previous = waits ? state->tails.value(key).future : QFuture<void>();
    state->tails.insert(key, Tail{ticket, done->future()});

    // Our tail only ever finishes normally, so awaiting it cannot throw.
    if (waits) co_await previous;

    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
      try {
        co_await operation();
      } catch (...) {
        error = std::current_exception();
      }
      release(*state, key, ticket, *done);
      if (error) std::rethrow_exception(error);
    } else {
      std::optional<T> value;
      try {
        value.emplace(co_await operation());
      } catch (...) {
        error = std::current_exception();
      }
      release(*state, key, ticket, *done);
      if (error) std::rethrow_exception(error);
      co_return std::move(*value);
    }
  }

  // Whether an operation of this key is running or waiting.
  bool isBusy(const Key &key) const { return m_state->tails.contains(key); }

private:
  struct Tail {
    quint64 ticket = 0;
    QFuture<void> future;
  };
  struct State {
    QHash<Key, Tail> tails;
    quint64 nextTicket = 0;
  };

  // Lets the next operation of the key go; forgets the key when nothing waits.
  static void release(State &state, const Key &key, quint64 ticket, QPromise<void> &done) {
    const auto it = state.tails.constFind(key);
    if (it != state.tails.cend() && it->ticket == ticket) state.tails.remove(key);
    done.finish();
  }
  std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace olvik
