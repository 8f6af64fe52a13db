#include "util/detached.h"

namespace olvik {

namespace {

QCoro::Task<> guarded(std::function<QCoro::Task<>()> work, std::function<void(std::exception_ptr)> onError) {
  try {
    co_await work();
  } catch (...) {
    if (onError) {
      try {
        onError(std::current_exception());
      } catch (...) {
      }
    }
  }
}

} // namespace

void runDetached(std::function<QCoro::Task<>()> work, std::function<void(std::exception_ptr)> onError) {
  // The task object is dropped at once; QCoro frees the coroutine when it ends.
  guarded(std::move(work), std::move(onError));
}

} // namespace olvik
