#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace olvik::test {

namespace detail {

// QCoro::waitFor never returns when the awaited coroutine throws; this catches
// the error inside the nested loop so await() can rethrow it to the test.
template <typename T, typename Awaitable>
QCoro::Task<std::optional<T>> catching(Awaitable &awaitable, std::exception_ptr &error) {
  try {
    co_return co_await awaitable;
  } catch (...) {
    error = std::current_exception();
  }
  co_return std::nullopt;
}

template <typename Awaitable>
QCoro::Task<> catchingVoid(Awaitable &awaitable, std::exception_ptr &error) {
  try {
    co_await awaitable;
  } catch (...) {
    error = std::current_exception();
  }
}

} // namespace detail

// Runs a coroutine to completion on a nested event loop and returns its result
// (or rethrows its error). The usual way tests drive asynchronous code.
template <typename Awaitable>
auto await(Awaitable &&awaitable) {
  using T = QCoro::detail::awaitable_return_type_t<Awaitable>;
  std::exception_ptr error;
  if constexpr (std::is_void_v<T>) {
    QCoro::waitFor(detail::catchingVoid(awaitable, error));
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<T> result = QCoro::waitFor(detail::catching<T>(awaitable, error));
    if (error) std::rethrow_exception(error);
    return std::move(*result);
  }
}

} // namespace olvik::test
