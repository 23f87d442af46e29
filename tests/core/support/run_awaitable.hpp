#pragma once
// Runs a coroutine of the core to its end on a test's io_context and gives its value or throws
// its failure. Completions from other threads (a credential store, HTTP) are waited for: the
// loop keeps running until the coroutine has finished.

#include "core/util/error.hpp"

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace korvella::test {

template <typename T>
T runAwaitable(asio::io_context& ioContext, asio::awaitable<T> awaitable) {
  auto work = asio::make_work_guard(ioContext);
  std::exception_ptr failure;
  std::optional<T> result;
  asio::co_spawn(ioContext, std::move(awaitable), [&](std::exception_ptr error, T value) {
    failure = error;
    if (!error) result.emplace(std::move(value));
    work.reset();
  });
  ioContext.restart();
  ioContext.run();
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

inline void runAwaitable(asio::io_context& ioContext, asio::awaitable<void> awaitable) {
  auto work = asio::make_work_guard(ioContext);
  std::exception_ptr failure;
  asio::co_spawn(ioContext, std::move(awaitable), [&](std::exception_ptr error) {
    failure = error;
    work.reset();
  });
  ioContext.restart();
  ioContext.run();
  if (failure) std::rethrow_exception(failure);
}

// What a coroutine failed with, so tests can assert on failure texts and on whether the failure
// was a cancellation.
struct Failure {
  bool failed = false;
  bool aborted = false;  // a korvella::AbortError
  std::string text;
};

template <typename T>
Failure failureOf(asio::io_context& loop, asio::awaitable<T> task) {
  try {
    runAwaitable(loop, std::move(task));
  } catch (const AbortError& error) {
    return {true, true, error.what()};
  } catch (const std::exception& error) {
    return {true, false, error.what()};
  }
  return {};
}

}  // namespace korvella::test
