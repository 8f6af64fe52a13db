#pragma once

#include "util/detached.h"
#include "util/log_categories.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace olvik {

// Runs the query of one provider so that a burst of requests costs at most two
// queries: one in flight and one pending, which every further request joins.
// A sync that writes chunk after chunk therefore never queues a query per
// chunk. A result is handed on only when no later request made it obsolete
// (`invalidate`), so results never arrive out of order; a failure is handed
// on once and not retried. After destruction nothing is handed on. Event-loop
// thread; the query itself runs wherever it awaits (the database thread).
template <typename T>
class CoalescedQuery {
public:
  using Query = std::function<QCoro::Task<T>()>;
  using Apply = std::function<void(T)>;
  using Fail = std::function<void(std::exception_ptr)>;

  CoalescedQuery(Query query, Apply apply, Fail fail)
      : m_state(std::make_shared<State>(State{std::move(query), std::move(apply), std::move(fail)})) {}
  ~CoalescedQuery() { m_state->alive = false; }
  CoalescedQuery(const CoalescedQuery &) = delete;
  CoalescedQuery &operator=(const CoalescedQuery &) = delete;

  // Runs the query now, or once more after the one in flight.
  void request() { launch(m_state); }
  // Drops the result of the query in flight (its inputs changed) and runs again.
  void invalidate() {
    ++m_state->generation;
    launch(m_state);
  }

  bool inFlight() const { return m_state->inFlight; }
  // How many queries were started, for tests and benchmarks.
  int started() const { return m_state->started; }

private:
  struct State {
    Query query;
    Apply apply;
    Fail fail;
    bool alive = true;
    bool inFlight = false;
    bool pending = false;
    quint64 generation = 0;
    int started = 0;
  };

  static void launch(const std::shared_ptr<State> &state) {
    if (state->inFlight) {
      state->pending = true;
      return;
    }
    state->inFlight = true;
    state->pending = false;
    ++state->started;
    runDetached(logUi(), "list query", [state]() -> QCoro::Task<> {
      const quint64 generation = state->generation;
      std::exception_ptr error;
      std::optional<T> value;
      try {
        // A named task (GCC 12 coroutine rule, docs/development.md).
        QCoro::Task<T> task = state->query();
        value.emplace(co_await task);
      } catch (...) {
        error = std::current_exception();
      }
      if (!state->alive) co_return;
      state->inFlight = false;
      // A pending run supersedes this result only when the inputs changed.
      if (generation == state->generation) {
        if (error)
          state->fail(error);
        else
          state->apply(std::move(*value));
      }
      if (state->alive && state->pending) launch(state);
    });
  }

  std::shared_ptr<State> m_state;
};

} // namespace olvik
