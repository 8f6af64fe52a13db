#pragma once

#include <QCoroTask>

#include <chrono>
#include <functional>

class QLoggingCategory;

namespace olvik {

// Runs the event loop until the work has ended or the limit has passed, and
// tells whether it ended. For the last moments of the program (aboutToQuit),
// when the main loop no longer runs; a failure of the work is logged under
// `what` in category and counts as ended. Event-loop thread.
bool runUntilDone(const QLoggingCategory &category, const char *what, std::function<QCoro::Task<>()> work,
                  std::chrono::milliseconds limit);

} // namespace olvik
