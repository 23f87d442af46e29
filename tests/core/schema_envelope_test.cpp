/*
 * Checks unwrapSchemaEnvelope against a table of cases loaded from JSON, then on both sides of its
 * nesting bound.
 */
#include "core/storage/schema_envelope.hpp"

#include "core/util/error.hpp"
#include "tests/core/support/case_table.hpp"

#include <gtest/gtest.h>

namespace korvella {
namespace {

TEST(UnwrapSchemaEnvelope, FollowsTheCaseTable) {
  Json cases = test::loadCaseTable("unwrap_schema_envelope.json");
  // With an empty table the loop would check nothing and the test would still pass.
  ASSERT_FALSE(cases.empty());
  for (const Json& c : cases) {
    UnwrappedSchema result = unwrapSchemaEnvelope(c["input"].get<std::string>());
    EXPECT_EQ(result.content, c["content"].get<std::string>()) << c["note"];
    EXPECT_EQ(result.unwrapped, c["unwrapped"].get<bool>()) << c["note"];
  }
}

TEST(UnwrapSchemaEnvelope, RefusesATextNestedPastTheBound) {
  std::string deep = std::string(10000, '[') + std::string(10000, ']');
  EXPECT_THROW(unwrapSchemaEnvelope(deep), Error);
  // The object and 998 arrays make 999 levels, which must still be accepted, where the 10000 above
  // are refused. Accepted does not mean unwrapped: the text under "schema" is an array here.
  std::string deepest = "{\"schema\":" + std::string(998, '[') + std::string(998, ']') + "}";
  EXPECT_FALSE(unwrapSchemaEnvelope(deepest).unwrapped);
}

}  // namespace
}  // namespace korvella
