#pragma once

#include <QCoroTask>

#include <exception>
#include <utility>

namespace olvik::bench {

// Runs a task to its end on a nested event loop. QCoro::waitFor never returns
// when the task throws: the error is caught inside and ends the program with
// its message.
template <typename T>
T run(QCoro::Task<T> task) {
  return QCoro::waitFor([](QCoro::Task<T> inner) -> QCoro::Task<T> {
    try {
      co_return co_await std::move(inner);
    } catch (const std::exception &error) {
      qFatal("%s", error.what());
    }
  }(std::move(task)));
}

} // namespace olvik::bench
