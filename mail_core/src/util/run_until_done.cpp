/*
 * Blocks the caller in a nested event loop while detached work runs, with a one-shot timer as the
 * second way out. A shared Wait carries the outcome from the coroutine to the caller.
 */
#include "util/run_until_done.h"

#include "util/detached.h"

#include <QEventLoop>
#include <QTimer>

#include <memory>

namespace olvik {

namespace {

// Outlives runUntilDone when the limit passes first.
struct Wait {
  bool finished = false;
  QEventLoop *loop = nullptr;
};

QCoro::Task<> finishing(std::function<QCoro::Task<>()> work, std::shared_ptr<Wait> wait) {
  std::exception_ptr failure;
  try {
    auto running = work();
    co_await running;
  } catch (...) {
    failure = std::current_exception();
  }
  wait->finished = true;
  if (wait->loop) wait->loop->quit();
  if (failure) std::rethrow_exception(failure);
}

} // namespace

bool runUntilDone(const QLoggingCategory &category, const char *what, std::function<QCoro::Task<>()> work,
                  std::chrono::milliseconds limit) {
  auto wait = std::make_shared<Wait>();
  runDetached(category, what, [work, wait] { return finishing(work, wait); });
  // Work that never suspended has already finished here, and with no loop set its quit() was
  // skipped.
  if (wait->finished) return true;
  QEventLoop loop;
  wait->loop = &loop;
  QTimer::singleShot(limit, &loop, &QEventLoop::quit);
  loop.exec();
  // Work that outlasts the limit must find null here, since the loop is a local.
  wait->loop = nullptr;
  return wait->finished;
}

} // namespace olvik
