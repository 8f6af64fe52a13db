/*
 * Lets one of two stored steps, commit or undo, run once for a removal. Both calls and the timer
 * end in runStep, which claims the removal through m_done, finishes the decided promise, runs the
 * step and then finishes the settled promise. Waiters hold copies of the futures of these
 * promises.
 */
#include "features/mail/data/pending_removal.h"

#include "util/detached.h"
#include "util/log_categories.h"

#include <QCoroFuture>

#include <exception>

namespace olvik {

// The constructor is private, so make_shared can't reach it. Shared ownership is required, since
// the timer and both steps call shared_from_this().
std::shared_ptr<PendingRemoval> PendingRemoval::make(RemovalKind kind, Step commit, Step undo) {
  return std::shared_ptr<PendingRemoval>(new PendingRemoval(kind, std::move(commit), std::move(undo)));
}

PendingRemoval::PendingRemoval(RemovalKind kind, Step commit, Step undo)
    : m_kind(kind), m_commit(std::move(commit)), m_undo(std::move(undo)) {
  m_settled.start();
  m_settledFuture = m_settled.future();
  m_decided.start();
  m_decidedFuture = m_decided.future();
}

// A removal dropped before any step ran still finishes both promises, so coroutines waiting in
// decided() or settled() resume.
PendingRemoval::~PendingRemoval() {
  if (!isSettled()) m_settled.finish();
  if (!m_decidedFuture.isFinished()) m_decided.finish();
}

void PendingRemoval::startTimer(Clock &clock, std::chrono::milliseconds window) {
  if (m_done) return;
  // Numbers start at 1 and runStep resets m_timer to 0, so a stale timer never matches. Starting
  // timer 2 while timer 1 sleeps likewise makes timer 1 return without committing.
  m_timer = ++m_timersStarted;
  runDetached(logSync(), "pending removal", [self = shared_from_this(), clock = &clock, window, timer = m_timer] {
    return fireAfter(self, clock, window, timer);
  });
}

QCoro::Task<> PendingRemoval::fireAfter(std::shared_ptr<PendingRemoval> self, Clock *clock,
                                        std::chrono::milliseconds window, quint64 timer) {
  auto sleeping = clock->sleep(window);
  co_await sleeping;
  // A step that ran first cancelled this timer.
  if (self->m_timer != timer) co_return;
  auto committing = self->commitNow();
  co_await committing;
}

QCoro::Task<> PendingRemoval::commitNow() {
  if (m_done) return []() -> QCoro::Task<> { co_return; }();
  return runStep(shared_from_this(), m_commit);
}

QCoro::Task<> PendingRemoval::undo() {
  if (m_done) return []() -> QCoro::Task<> { co_return; }();
  return runStep(shared_from_this(), m_undo);
}

// QCoro tasks start eagerly, so m_done is set before commitNow() or undo() returns its task, and a
// second call already sees it.
QCoro::Task<> PendingRemoval::runStep(std::shared_ptr<PendingRemoval> self, Step step) {
  self->m_done = true;
  self->m_timer = 0;
  self->m_decided.finish();
  std::exception_ptr failure;
  try {
    if (step) {
      auto running = step();
      co_await running;
    }
  } catch (...) {
    // Held until m_settled is finished, so waiters resume after a failed step too.
    failure = std::current_exception();
  }
  self->m_settled.finish();
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> PendingRemoval::decided() {
  QFuture<void> future = m_decidedFuture;
  co_await future;
}

QCoro::Task<> PendingRemoval::settled() {
  QFuture<void> future = m_settledFuture;
  co_await future;
}

} // namespace olvik
