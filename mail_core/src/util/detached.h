#pragma once

#include <QCoroTask>

#include <exception>
#include <functional>

namespace olvik {

// Starts a coroutine nobody awaits. Whatever it throws is caught here and handed
// to onError (when given), so a background task can never take the process down.
void runDetached(std::function<QCoro::Task<>()> work,
                 std::function<void(std::exception_ptr)> onError = {});

} // namespace olvik
