#pragma once
// Runs a core coroutine to its end on a test's own loop and gives its value, or what it failed
// with, so tests can assert on failure texts and on whether the failure was a cancellation.

#include "core/util/error.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <exception>
#include <string>

namespace korvella::testing {

template <typename T>
T runAwaitable(asio::io_context& loop, asio::awaitable<T> task) {
  auto result = asio::co_spawn(loop, std::move(task), asio::use_future);
  loop.restart();
  loop.run();
  return result.get();
}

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

}  // namespace korvella::testing
