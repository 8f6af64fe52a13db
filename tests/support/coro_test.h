#pragma once

#include <QCoroTask>

#include <chrono>
#include <utility>

namespace olvik::test {

// Runs a coroutine to completion on a nested event loop and returns its result
// (or rethrows its error). The usual way tests drive asynchronous code.
template <typename Awaitable>
decltype(auto) await(Awaitable &&awaitable) {
  return QCoro::waitFor(std::forward<Awaitable>(awaitable));
}

} // namespace olvik::test
