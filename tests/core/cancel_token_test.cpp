/*
 * Checks that copies of a CancelToken share one cancellation and that a callback runs at most
 * once, at once if it is registered late, and not after its subscription is reset.
 */
#include "core/model/cancel_token.hpp"

#include <gtest/gtest.h>

namespace korvella {
namespace {

TEST(CancelToken, CopiesShareOneStateAndCallbacksRunOnce) {
  CancelToken token;
  CancelToken copy = token;
  int calls = 0;
  auto subscription = copy.onCancel([&] { ++calls; });
  EXPECT_FALSE(token.cancelled());
  token.cancel();
  // The second cancel must not run the callback again.
  token.cancel();
  EXPECT_TRUE(copy.cancelled());
  EXPECT_EQ(calls, 1);
}

TEST(CancelToken, RunsACallbackAtOnceWhenAlreadyCancelledAndNotAfterReset) {
  CancelToken token;
  int removed = 0;
  auto subscription = token.onCancel([&] { ++removed; });
  subscription.reset();
  token.cancel();
  EXPECT_EQ(removed, 0);

  int late = 0;
  auto lateSubscription = token.onCancel([&] { ++late; });
  // The callback has already run inside onCancel.
  EXPECT_EQ(late, 1);
}

}  // namespace
}  // namespace korvella
