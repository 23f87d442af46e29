/*
 * Checks the text form of generated identifiers and timestamps, and that identifiers do not
 * repeat.
 */
#include "core/storage/identifiers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace korvella {
namespace {

using ::testing::MatchesRegex;

TEST(Uuid, IsLowerCaseVersion4WithTheVariantBits) {
  // Enough identifiers to draw several pages of random bytes.
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = uuid();
    ASSERT_THAT(id, MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    seen.insert(id);
  }
  // A set drops duplicates, so one repeated identifier would leave 999.
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(Now, IsUtcIsoTextWithMillisecondsThatSortsByTime) {
  std::string first = now();
  EXPECT_THAT(first,
              MatchesRegex("20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\.[0-9]{3}Z"));
  std::string second = now();
  // Equality is allowed because both calls can fall within the same millisecond.
  EXPECT_LE(first, second);
}

}  // namespace
}  // namespace korvella
