/*
 * Checks that awaitCompletion turns a callback-style operation into one that can be awaited. Each
 * operation finishes on a detached thread, and the tests look at the value, the exception and the
 * thread the coroutine continues on.
 */
#include "core/util/async.hpp"

#include "core/util/error.hpp"
#include "tests/core/support/run_awaitable.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

namespace korvella {
namespace {

// Completes from another thread, as the credential store and HTTP do, with a value that owns
// heap memory, so a double destruction or a lost resume shows.
asio::awaitable<std::optional<std::string>> fetchFromThread(std::string payload, bool fail) {
  return awaitCompletion<std::optional<std::string>>(
      [payload, fail](Completion<std::optional<std::string>> done) {
        // The thread can outlive this lambda's call, so it captures copies, the completion
        // included.
        std::thread([payload, fail, done] {
          if (fail) {
            // The exception comes first; a null pointer there means success and the value counts.
            done(std::make_exception_ptr(Error("store failed")), std::nullopt);
          } else {
            done(nullptr, payload + payload);
          }
        }).detach();
      });
}

asio::awaitable<std::thread::id> resumedOn(std::string payload) {
  std::optional<std::string> value = co_await fetchFromThread(std::move(payload), false);
  co_return std::this_thread::get_id();
}

TEST(AwaitCompletion, GivesTheValueOrTheFailureFromAnotherThread) {
  asio::io_context loop;
  const std::string large(1000, 'k');
  // Repeated because the thread may finish at a different moment relative to the suspension each
  // time.
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(test::runAwaitable(loop, fetchFromThread(large, false)), large + large);
  }
  EXPECT_THROW(test::runAwaitable(loop, fetchFromThread(large, true)), Error);
}

TEST(AwaitCompletion, ResumesOnTheLoopThread) {
  asio::io_context loop;
  // Without the return to the loop, the coroutine would report the detached thread's id.
  EXPECT_EQ(test::runAwaitable(loop, resumedOn(std::string(100, 'x'))), std::this_thread::get_id());
}

TEST(AwaitCompletion, VoidCompletionsToo) {
  asio::io_context loop;
  auto start = [](bool fail) {
    return awaitCompletion([fail](VoidCompletion done) {
      // A void completion takes the exception pointer alone, null for success.
      std::thread([fail, done] { done(fail ? std::make_exception_ptr(Error("no")) : nullptr); }).detach();
    });
  };
  EXPECT_NO_THROW(test::runAwaitable(loop, start(false)));
  EXPECT_THROW(test::runAwaitable(loop, start(true)), Error);
}

}  // namespace
}  // namespace korvella
