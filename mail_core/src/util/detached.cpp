/*
 * Runs background coroutines behind one catch-all, so a failure ends as a log line and an optional
 * callback. runDetached() moves the work into guarded(), whose coroutine frame keeps it alive
 * after the caller has returned.
 */
#include "util/detached.h"

#include <QLoggingCategory>
#include <QString>

namespace olvik {

namespace {

QCoro::Task<> guarded(const QLoggingCategory *category, const char *what, std::function<QCoro::Task<>()> work,
                      std::function<void(std::exception_ptr)> onError) {
  try {
    // A coroutine lambda reads its captures from the function object, so work must stay in this
    // frame until the await ends.
    co_await work();
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    qCWarning(*category).noquote() << QStringLiteral("%1 failed: %2").arg(QString::fromUtf8(what), failureText(error));
    if (onError) {
      // A throwing handler is silenced, since no caller is left to receive it.
      try {
        onError(error);
      } catch (...) {
      }
    }
  }
}

} // namespace

void runDetached(const QLoggingCategory &category, const char *what, std::function<QCoro::Task<>()> work,
                 std::function<void(std::exception_ptr)> onError) {
  // The task object is dropped at once; QCoro frees the coroutine when it ends.
  guarded(&category, what, std::move(work), std::move(onError));
}

QString failureText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

} // namespace olvik
