#pragma once
// Bridges between the core loop's coroutines and work that finishes elsewhere (a GLib callback,
// the HTTP thread). The callback may run on any thread: the coroutine is always resumed on the
// executor it was suspended on, so core state stays on the core loop.
//
// GCC 12 destroys an aggregate or lambda temporary that stands inside a co_await expression twice
// (`co_await f([x = ...](auto done) {...})` frees x twice; seen with AddressSanitizer). Bind such
// a value to a named local first and co_await with std::move of it.

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace korvella {

template <typename T>
using Completion = std::function<void(std::exception_ptr error, T value)>;
using VoidCompletion = std::function<void(std::exception_ptr error)>;

// start(completion) begins the work; the completion must be called exactly once.
//
// GCC 12 destroys a temporary that stands in a co_await expression twice. So these are plain
// functions, not coroutines, and callers pass a named start function (or one that captures
// references only), never `co_await awaitCompletion([key] {...})`.
template <typename T>
asio::awaitable<T> awaitCompletion(std::function<void(Completion<T>)> start) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, T)>(
      [start = std::move(start)](auto handler) mutable {
        auto executor = asio::get_associated_executor(handler);
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        start([shared, executor](std::exception_ptr error, T value) {
          asio::post(executor, [shared, error, value = std::move(value)]() mutable {
            (*shared)(error, std::move(value));
          });
        });
      },
      asio::use_awaitable);
}

inline asio::awaitable<void> awaitCompletion(std::function<void(VoidCompletion)> start) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(
      [start = std::move(start)](auto handler) mutable {
        auto executor = asio::get_associated_executor(handler);
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        start([shared, executor](std::exception_ptr error) {
          asio::post(executor, [shared, error]() mutable { (*shared)(error); });
        });
      },
      asio::use_awaitable);
}

}  // namespace korvella
