/*
 * Checks which resources compete for a name. Blocks, tools, response formats, rag spaces and csv
 * tables share one space, while compositions have a separate one and images take no shared name.
 */
#include "core/storage/queries.hpp"
#include "tests/core/support/storage_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace korvella {
namespace {

class NameQueriesTest : public test::StorageTest {};

TEST_F(NameQueriesTest, EachOfTheFiveResourceKindsTakesANameFromTheSharedSpace) {
  Database& d = db();
  // Every insert uses the same id and name, so one loop can run the same checks for each kind.
  const std::vector<std::pair<const char*, std::function<void()>>> kinds = {
      {"block", [&] { insertBlock(d, "1", "taken", "", "t", "t"); }},
      {"tool", [&] { insertTool(d, "1", "taken", "", "{}", "t", "t"); }},
      {"response format", [&] { insertResponseFormat(d, "1", "taken", "{}", "t", "t"); }},
      {"rag space", [&] { insertRagSpace(d, "1", "taken", "t"); }},
      {"csv", [&] { insertCsv(d, "1", "taken", "", "t", "t"); }},
  };
  for (const auto& [kind, insert] : kinds) {
    // The savepoint undoes each insert, so the name is free again for the next kind.
    d.execute("SAVEPOINT probe");
    EXPECT_TRUE(isNameAvailable(d, "taken")) << kind;
    insert();
    EXPECT_FALSE(isNameAvailable(d, "taken")) << kind;
    EXPECT_TRUE(isNameAvailable(d, "Taken")) << kind;  // exact comparison
    EXPECT_TRUE(isNameAvailable(d, "taken ")) << kind;
    EXPECT_TRUE(isCompositionNameAvailable(d, "taken")) << kind;
    // Rolling back to a savepoint leaves it open; the release is what ends it.
    d.execute("ROLLBACK TO probe");
    d.execute("RELEASE probe");
  }
}

TEST_F(NameQueriesTest, CompositionsAndImagesAreOutsideTheSharedSpace) {
  insertComposition(db(), "c", "shared", CompositionRowSettings{}, "t", "t");
  insertImage(db(), "i", "shared", "shared", "h", "image/png", 1, "t");
  EXPECT_TRUE(isNameAvailable(db(), "shared"));
  EXPECT_FALSE(isCompositionNameAvailable(db(), "shared"));
  EXPECT_TRUE(isCompositionNameAvailable(db(), "other"));
}

}  // namespace
}  // namespace korvella
