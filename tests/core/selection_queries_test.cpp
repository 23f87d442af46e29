/*
 * Exercises the queries that store which RAG chunks and CSV rows a composition uses, and in which
 * format a CSV table is given. A setter works on one pair of composition and space, or composition
 * and table, and replaces what was stored for that pair; the getter reads the pair back. Targets
 * are checked before anything is changed, so a refused call leaves the earlier choice standing.
 * The fixture supplies one composition, one space with three chunks and one table with two rows.
 */
#include "core/storage/queries.hpp"
#include "core/util/error.hpp"
#include "tests/core/support/storage_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace korvella {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

class SelectionQueriesTest : public test::StorageTest {
 protected:
  // Parents come before children, since the foreign keys are enforced: the space, its document,
  // then the chunks.
  SelectionQueriesTest() {
    insertComposition(db(), "c", "comp", CompositionRowSettings{}, "t", "t");
    insertRagSpace(db(), "s", "space", "t");
    insertRagDocument(db(), "d", "s", "doc", "x", true, 100, "t");
    // The three chunks share position 0, so the order of a selection read back cannot come from
    // the chunks' own positions.
    for (const char* chunk : {"k0", "k1", "k2"}) insertRagChunk(db(), chunk, "d", 0, "x");
    insertCsv(db(), "v", "table", "a", "t", "t");
    for (const char* row : {"r0", "r1"}) insertCsvRow(db(), row, "v", 0, "x");
  }
  // Takes one column out of the rows and keeps their order, so a matcher can check ids and order
  // together.
  std::vector<std::string> chosen(const Json& rows, const char* column) {
    std::vector<std::string> found;
    for (const Json& row : rows) found.push_back(row[column]);
    return found;
  }
};

TEST_F(SelectionQueriesTest, RagSelectionsKeepTheListOrderAsPositions) {
  // The list runs against the order in which the chunks were inserted: k2 gets position 0 and k0
  // position 1, by their place in the list alone.
  setCompositionRagSelections(db(), "c", "s", {"k2", "k0"});
  Json rows = getCompositionRagSelections(db(), "c", "s");
  EXPECT_EQ(rows.dump(), R"([{"composition_id":"c","rag_space_id":"s","chunk_id":"k2","position":0},)"
                         R"({"composition_id":"c","rag_space_id":"s","chunk_id":"k0","position":1}])");
  // The new list replaces the two stored rows instead of adding to them, and an empty list clears
  // the pair.
  setCompositionRagSelections(db(), "c", "s", {"k1"});
  EXPECT_THAT(chosen(getCompositionRagSelections(db(), "c", "s"), "chunk_id"), ElementsAre("k1"));
  setCompositionRagSelections(db(), "c", "s", {});
  EXPECT_TRUE(getCompositionRagSelections(db(), "c", "s").empty());
}

TEST_F(SelectionQueriesTest, AMissingTargetIsRefusedBeforeTheStoredChoiceIsTouched) {
  setCompositionRagSelections(db(), "c", "s", {"k1"});
  setCompositionCsvSelections(db(), "c", "v", {"r1"});
  setCompositionCsvFormat(db(), "c", "v", "json");
  // These chunks and rows do exist, but under another space and another table. Looking an id up
  // without its parent would accept them.
  insertRagSpace(db(), "s2", "other", "t");
  insertRagDocument(db(), "d2", "s2", "doc", "x", true, 100, "t");
  insertRagChunk(db(), "elsewhere", "d2", 0, "x");
  insertCsv(db(), "v2", "other-table", "a", "t", "t");
  insertCsvRow(db(), "r-elsewhere", "v2", 0, "x");
  // The empty lists show that composition and space are checked even when there is nothing to
  // store. In {"k0", "gone"} the valid id comes first, so a setter that wrote while it checked
  // would have replaced k1 by the time it failed.
  const std::pair<std::function<void()>, const char*> refused[] = {
      {[&] { setCompositionRagSelections(db(), "gone", "s", {}); }, "Composition not found"},
      {[&] { setCompositionRagSelections(db(), "c", "gone", {}); }, "RAG space not found"},
      {[&] {
         setCompositionRagSelections(db(), "c", "s", {"k0", "gone"});
       },
       "Chunk not found"},
      {[&] { setCompositionRagSelections(db(), "c", "s", {"elsewhere"}); }, "Chunk not found"},
      {[&] {
         // The repeated id is refused as such, not merged into one entry.
         setCompositionRagSelections(db(), "c", "s", {"k2", "k2", "k1"});
       },
       "Chunk listed twice"},
      {[&] { setCompositionCsvSelections(db(), "gone", "v", {}); }, "Composition not found"},
      {[&] { setCompositionCsvSelections(db(), "c", "gone", {}); }, "CSV table not found"},
      {[&] {
         setCompositionCsvSelections(db(), "c", "v", {"r0", "gone"});
       },
       "Row not found"},
      {[&] { setCompositionCsvSelections(db(), "c", "v", {"r-elsewhere"}); }, "Row not found"},
      {[&] {
         setCompositionCsvSelections(db(), "c", "v", {"r0", "r0"});
       },
       "Row listed twice"},
      {[&] { setCompositionCsvFormat(db(), "gone", "v", "csv"); }, "Composition not found"},
      {[&] { setCompositionCsvFormat(db(), "c", "gone", "csv"); }, "CSV table not found"},
  };
  for (const auto& [call, message] : refused) {
    try {
      call();
      // Reached when the call did not throw. It records the failure and lets the loop go on to the
      // remaining cases.
      ADD_FAILURE() << "not refused: " << message;
    } catch (const Error& error) {
      EXPECT_STREQ(error.what(), message);
    }
  }
  EXPECT_THAT(chosen(getCompositionRagSelections(db(), "c", "s"), "chunk_id"), ElementsAre("k1"));
  EXPECT_THAT(chosen(getCompositionCsvSelections(db(), "c", "v"), "row_id"), ElementsAre("r1"));
  EXPECT_EQ(getCompositionCsvFormat(db(), "c", "v"), "json");
  // One row is left, the "json" of the setup: the refused format calls added nothing under either
  // missing id.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM composition_csv_format"), 1);
}

TEST_F(SelectionQueriesTest, CsvSelectionsReplaceThePairsRows) {
  setCompositionCsvSelections(db(), "c", "v", {"r1", "r0"});
  // The order is left open here, unlike for chunks, whose selection is read back in list order.
  EXPECT_THAT(chosen(getCompositionCsvSelections(db(), "c", "v"), "row_id"),
              UnorderedElementsAre("r0", "r1"));
  setCompositionCsvSelections(db(), "c", "v", {});
  EXPECT_TRUE(getCompositionCsvSelections(db(), "c", "v").empty());
}

// The fixture stored "t" as the time of the last change; a setter that touched the composition
// would have put another value there.
TEST_F(SelectionQueriesTest, SelectionsLeaveTheCompositionsLastChange) {
  setCompositionRagSelections(db(), "c", "s", {"k0"});
  setCompositionCsvSelections(db(), "c", "v", {"r0"});
  setCompositionCsvFormat(db(), "c", "v", "json");
  EXPECT_EQ((*getCompositionById(db(), "c"))["updated_at"], "t");
}

// Before the first set the getter gives nothing, not a default format. The second set changes the
// existing row, so the pair keeps one.
TEST_F(SelectionQueriesTest, ACsvFormatIsNothingUntilSetAndOneRowAfterTwoSets) {
  EXPECT_EQ(getCompositionCsvFormat(db(), "c", "v"), std::nullopt);
  setCompositionCsvFormat(db(), "c", "v", "markdown");
  setCompositionCsvFormat(db(), "c", "v", "json");
  EXPECT_EQ(getCompositionCsvFormat(db(), "c", "v"), "json");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM composition_csv_format"), 1);
}

TEST_F(SelectionQueriesTest, DeletingASpaceOrAChunkTakesTheirSelections) {
  setCompositionRagSelections(db(), "c", "s", {"k0", "k1"});
  // Deleted by plain SQL, so it is the schema's cascade that removes the selection, without help
  // from the query functions.
  db().execute("DELETE FROM rag_chunk WHERE id = 'k0'");
  EXPECT_THAT(chosen(getCompositionRagSelections(db(), "c", "s"), "chunk_id"), ElementsAre("k1"));
  deleteRagSpaceByName(db(), "space");
  EXPECT_TRUE(getCompositionRagSelections(db(), "c", "s").empty());
  EXPECT_TRUE(getRagChunks(db(), "d").empty());
}

TEST_F(SelectionQueriesTest, ASelectionOfThousandsOfChunksIsStoredInOrder) {
  // The recursion starts at 0 and stops after 4999, which gives 5000 chunks, z0 to z4999, in one
  // statement.
  db().execute(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999) "
      "INSERT INTO rag_chunk (id, document_id, position, content) SELECT 'z' || i, 'd', i, 'x' FROM n");
  std::vector<std::string> ids;
  for (int i = 0; i < 5000; ++i) ids.push_back("z" + std::to_string(i));
  // Reversed, so that the right answer differs from the insertion order: z4999 gets position 0 and
  // z0 gets position 4999.
  std::reverse(ids.begin(), ids.end());
  setCompositionRagSelections(db(), "c", "s", ids);
  EXPECT_EQ(chosen(getCompositionRagSelections(db(), "c", "s"), "chunk_id"), ids);
  EXPECT_EQ(scalar("SELECT MAX(position) FROM composition_rag_selection"), 4999);
}

}  // namespace
}  // namespace korvella
