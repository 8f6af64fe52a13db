#pragma once

#include <QCoroTask>

#include <exception>
#include <functional>

class QLoggingCategory;

namespace olvik {

// Starts a coroutine nobody awaits. Whatever it throws is caught here, logged
// as a warning in category under what (a few words naming the task, never a
// value from it), and handed to onError when given, so a background task can
// never take the process down nor fail unseen.
void runDetached(const QLoggingCategory &category, const char *what, std::function<QCoro::Task<>()> work,
                 std::function<void(std::exception_ptr)> onError = {});

// The text of a caught failure for a log line: its message, or that it had none.
QString failureText(std::exception_ptr error);

} // namespace olvik
