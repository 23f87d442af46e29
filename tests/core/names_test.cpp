/*
 * Checks name normalisation against a shared table of cases and against malformed UTF-8.
 */
#include "core/storage/names.hpp"

#include "tests/core/support/case_table.hpp"

#include <gtest/gtest.h>

namespace korvella {
namespace {

TEST(NormalizeName, FollowsTheSharedCaseTable) {
  Json cases = test::loadCaseTable("normalize_name.json");
  // Without this, an empty table would let the loop pass with nothing checked.
  ASSERT_FALSE(cases.empty());
  for (const Json& c : cases) {
    EXPECT_EQ(normalizeName(c["input"].get<std::string>()), c["expected"].get<std::string>()) << c["note"];
  }
}

TEST(NormalizeName, InvalidUtf8IsDroppedNotFatal) { EXPECT_EQ(normalizeName("a\xff\xfe b"), "a-b"); }

}  // namespace
}  // namespace korvella
