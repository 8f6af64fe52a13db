#pragma once

#include "util/clock.h"

#include <QCoroTask>
#include <QFuture>
#include <QPromise>

#include <chrono>
#include <functional>
#include <memory>

namespace olvik {

// What a removal does to the message; screens word their snack bar by it.
enum class RemovalKind { archive, trash, deleteForever, spam, notSpam, toInbox };

// A message taken out of its folder in the cache whose server side waits for
// the undo window. Exactly one of its two steps ever runs: commitNow() runs the
// server step, undo() puts the message back; whichever is called first wins and
// the later calls do nothing. The timer, once started, commits when the window
// ends unless a step ran before; it keeps the removal alive until then, so a
// removal whose screen is gone still commits. Errors of an explicit commitNow()
// or undo() reach its caller; a commit by the timer swallows its error (the
// commit step itself puts the row back and starts a synchronisation). Held by
// shared pointer; event-loop thread.
class PendingRemoval : public std::enable_shared_from_this<PendingRemoval> {
public:
  using Step = std::function<QCoro::Task<>()>;

  static constexpr std::chrono::milliseconds kUndoWindow{4'000};

  static std::shared_ptr<PendingRemoval> make(RemovalKind kind, Step commit, Step undo);
  ~PendingRemoval();

  RemovalKind kind() const { return m_kind; }
  // A step has started; neither runs again.
  bool isDone() const { return m_done; }
  // The step that won has ended (with success or failure).
  bool isSettled() const { return m_settledFuture.isFinished(); }

  // Commits when `window` has passed on the clock, unless a step ran first.
  void startTimer(Clock &clock, std::chrono::milliseconds window = kUndoWindow);
  QCoro::Task<> commitNow();
  QCoro::Task<> undo();
  // Completes once the step that won has ended; never fails. Waits for a step
  // to be chosen first.
  QCoro::Task<> settled();
  // Completes once a step has been chosen (from then on undo() does nothing);
  // never fails.
  QCoro::Task<> decided();

private:
  PendingRemoval(RemovalKind kind, Step commit, Step undo);

  static QCoro::Task<> runStep(std::shared_ptr<PendingRemoval> self, Step step);
  static QCoro::Task<> fireAfter(std::shared_ptr<PendingRemoval> self, Clock *clock, std::chrono::milliseconds window,
                                 quint64 timer);

  RemovalKind m_kind;
  Step m_commit;
  Step m_undo;
  bool m_done = false;
  quint64 m_timer = 0; // the running timer's number; 0 when none runs
  quint64 m_timersStarted = 0;
  QPromise<void> m_settled;
  QFuture<void> m_settledFuture;
  QPromise<void> m_decided;
  QFuture<void> m_decidedFuture;
};

} // namespace olvik
