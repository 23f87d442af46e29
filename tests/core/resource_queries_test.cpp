// Queries of the six resource tables and their child rows.

#include "core/storage/queries.hpp"
#include "core/util/error.hpp"
#include "tests/core/support/storage_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace korvella {
namespace {

using ::testing::ElementsAre;

// Neither ascending nor descending: index 1 is the newest and index 2 the oldest. Newest first
// therefore gives 1, 0, 2, which matches neither the insert order nor the id order in either
// direction.
const char* const kTimes[] = {"2025-01-02T00:00:00.000Z", "2025-01-03T00:00:00.000Z",
                              "2025-01-01T00:00:00.000Z"};

// Takes the ids in row order, so that a test can compare the order of a whole list at once.
std::vector<std::string> ids(const Json& rows) {
  std::vector<std::string> found;
  for (const Json& row : rows) found.push_back(row["id"]);
  return found;
}

class ResourceQueriesTest : public test::StorageTest {};

TEST_F(ResourceQueriesTest, ResourceListsComeNewestCreatedFirst) {
  // Pairs the insert of one table with its list query, so that one loop can put the same three
  // times through all of them.
  struct Family {
    const char* name;
    std::function<void(const std::string& id, const std::string& createdAt)> insert;
    std::function<Json()> list;
  };
  Database& d = db();
  // The documents need an existing space to belong to, so this row is written before the families
  // are inserted.
  insertRagSpace(d, "space", "space", "2000-01-01T00:00:00.000Z");  // owns the documents; oldest
  // The id goes into the name where the lambda adds a prefix, as in "bblocks0". Images and
  // documents repeat one name across their rows; the images differ in file name instead.
  const std::vector<Family> families = {
      {"blocks", [&](auto& id, auto& at) { insertBlock(d, id, "b" + id, "", at, at); },
       [&] { return getBlocks(d); }},
      {"tools", [&](auto& id, auto& at) { insertTool(d, id, "t" + id, "", "{}", at, at); },
       [&] { return getTools(d); }},
      {"formats", [&](auto& id, auto& at) { insertResponseFormat(d, id, "f" + id, "{}", at, at); },
       [&] { return getResponseFormats(d); }},
      {"spaces", [&](auto& id, auto& at) { insertRagSpace(d, id, "s" + id, at); },
       [&] { return getRagSpaces(d); }},
      {"images", [&](auto& id, auto& at) { insertImage(d, id, "i", id + ".png", "h", "image/png", 1, at); },
       [&] { return getImages(d); }},
      {"csvs", [&](auto& id, auto& at) { insertCsv(d, id, "c" + id, "a,b", at, at); },
       [&] { return getCsvs(d); }},
      {"documents", [&](auto& id, auto& at) { insertRagDocument(d, id, "space", "doc", "x", false, {}, at); },
       [&] { return getRagDocuments(d, "space"); }},
  };
  for (const Family& family : families) {
    // Gives ids such as blocks0, blocks1 and blocks2, created at the times of the same index.
    for (int i = 0; i < 3; ++i) family.insert(family.name + std::to_string(i), kTimes[i]);
    std::string n = family.name;
    std::vector<std::string> listed = ids(family.list());
    // The list of spaces also holds the owner of the documents. Its creation time in 2000 puts it
    // last, so it is taken off here and checked after the loop.
    if (n == "spaces") listed.pop_back();
    EXPECT_THAT(listed, ElementsAre(n + "1", n + "0", n + "2")) << n;
  }
  EXPECT_EQ(ids(getRagSpaces(d)).back(), "space");
}

TEST_F(ResourceQueriesTest, OneRowReadsGiveNothingForAnUnknownKeyAndDeletesOfOneSucceed) {
  insertBlock(db(), "b1", "intro", "Hello", "t", "t");
  EXPECT_EQ(getBlockById(db(), "b1").value()["content"], "Hello");
  EXPECT_EQ(getBlockByName(db(), "intro").value()["id"], "b1");
  EXPECT_EQ(getBlockById(db(), "nope"), std::nullopt);
  // Names are matched with case: "Intro" does not find "intro".
  EXPECT_EQ(getBlockByName(db(), "Intro"), std::nullopt);
  // Lookups stay within their own table: neither the name nor the id of the block finds a tool or
  // a table.
  EXPECT_EQ(getToolByName(db(), "intro"), std::nullopt);
  EXPECT_EQ(getCsvById(db(), "b1"), std::nullopt);
  EXPECT_EQ(getImageByFilename(db(), "x.png"), std::nullopt);
  // Deleting what does not exist is no error, and the count below shows that the stored block was
  // left alone.
  EXPECT_NO_THROW(deleteBlockById(db(), "nope"));
  EXPECT_NO_THROW(deleteCsvByName(db(), "nope"));
  EXPECT_EQ(getBlocks(db()).size(), 1u);
  deleteBlockByName(db(), "intro");
  EXPECT_TRUE(getBlocks(db()).empty());
}

TEST_F(ResourceQueriesTest, RowsKeepTheSchemaColumnsInOrder) {
  insertTool(db(), "t1", "get_weather", "Weather", R"({"type":"object"})", "c", "u");
  // Comparing the dumped text checks the order of the keys too. The parameters are a string
  // holding JSON text and not a nested object, hence the escaped quotes.
  EXPECT_EQ(getToolById(db(), "t1")->dump(),
            R"({"id":"t1","name":"get_weather","description":"Weather","parameters":"{\"type\":\"object\"}",)"
            R"("created_at":"c","updated_at":"u"})");
}

// The rows start with the update time u0 and are changed with u1, so a query that left the time
// alone would show. The two full dumps also prove that the name and created_at stay as inserted.
TEST_F(ResourceQueriesTest, UpdatesSetTheirColumnsAndTheGivenTime) {
  insertBlock(db(), "b", "b", "old", "c", "u0");
  insertTool(db(), "t", "t", "old", "{}", "c", "u0");
  insertResponseFormat(db(), "f", "f", "{}", "c", "u0");
  insertCsv(db(), "v", "v", "a", "c", "u0");
  updateBlockContent(db(), "b", "new", "u1");
  updateToolFields(db(), "t", "desc", R"({"a":1})", "u1");
  updateResponseFormatContent(db(), "f", R"({"b":2})", "u1");
  updateCsv(db(), "v", "x,y", "u1");
  EXPECT_EQ(getBlockById(db(), "b")->dump(),
            R"({"id":"b","name":"b","content":"new","created_at":"c","updated_at":"u1"})");
  EXPECT_EQ((*getToolById(db(), "t"))["parameters"], R"({"a":1})");
  EXPECT_EQ((*getToolById(db(), "t"))["updated_at"], "u1");
  EXPECT_EQ((*getResponseFormatById(db(), "f"))["content"], R"({"b":2})");
  EXPECT_EQ(getCsvById(db(), "v")->dump(),
            R"({"id":"v","name":"v","headers":"x,y","created_at":"c","updated_at":"u1"})");
}

// The rule of one name per kind is kept by the database itself, and its message reaches the caller
// as the text of an Error. 2067 is SQLite's extended result code for a broken UNIQUE constraint.
TEST_F(ResourceQueriesTest, ASecondResourceOfOneNameIsRefusedByTheDatabase) {
  insertBlock(db(), "b1", "same", "", "t", "t");
  try {
    insertBlock(db(), "b2", "same", "", "t", "t");
    // Reached only when the second insert goes through.
    ADD_FAILURE();
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(),
                 "error returned from database: (code: 2067) UNIQUE constraint failed: block.name");
  }
}

TEST_F(ResourceQueriesTest, DocumentsStoreTheirFlagAsAnIntegerAndChunksComeByPosition) {
  insertRagSpace(db(), "s", "space", "t");
  insertRagDocument(db(), "d1", "s", "doc", "text", true, 512, "t1");
  // The second document has the same name and the same space as the first and is accepted: unlike
  // blocks, documents may share a name.
  insertRagDocument(db(), "d2", "s", "doc", "text", false, std::nullopt, "t2");
  EXPECT_EQ((*getRagDocumentById(db(), "d1"))["is_chunked"], 1);
  EXPECT_EQ((*getRagDocumentById(db(), "d1"))["chunk_size"], 512);
  EXPECT_EQ((*getRagDocumentById(db(), "d2"))["is_chunked"], 0);
  // An absent chunk size is stored as null, and the column still appears in the row.
  EXPECT_TRUE((*getRagDocumentById(db(), "d2"))["chunk_size"].is_null());
  // Inserted as 2, 0, 1, so that insert order cannot pass for order by position.
  for (int position : {2, 0, 1}) insertRagChunk(db(), "k" + std::to_string(position), "d1", position, "c");
  EXPECT_THAT(ids(getRagChunks(db(), "d1")), ElementsAre("k0", "k1", "k2"));
  EXPECT_TRUE(getRagChunks(db(), "d2").empty());
  // The chunks go with their document, while the other document of the space stays.
  deleteRagDocumentById(db(), "d1");
  EXPECT_TRUE(getRagChunks(db(), "d1").empty());
  EXPECT_EQ(getRagDocuments(db(), "s").size(), 1u);
}

// The two images share name and hash and differ only in id and file name, so the file name picks
// out one row where the hash cannot.
TEST_F(ResourceQueriesTest, ImagesAreFoundByFileNameAndHash) {
  insertImage(db(), "i1", "cat", "cat.png", std::string(64, 'a'), "image/png", 2048, "t");
  insertImage(db(), "i2", "cat", "cat-2.png", std::string(64, 'a'), "image/png", 2048, "t");
  EXPECT_EQ((*getImageByFilename(db(), "cat-2.png"))["id"], "i2");
  auto byHash = getImageByHash(db(), std::string(64, 'a'));
  ASSERT_TRUE(byHash);
  // With two rows of one hash, which of them comes back is left open.
  EXPECT_THAT((*byHash)["id"].get<std::string>(), ::testing::AnyOf("i1", "i2"));
  EXPECT_EQ(getImageByHash(db(), std::string(64, 'b')), std::nullopt);
  deleteImageByFilename(db(), "cat.png");
  EXPECT_THAT(ids(getImages(db())), ElementsAre("i2"));
}

// Starts each test with a table "v" of the rows r0, r1 and r2 and a composition "c" that has
// selected r0 and r2 but not r1. The tests then change rows or the table and look at what is left
// of these selections.
class CsvRowsTest : public test::StorageTest {
 protected:
  CsvRowsTest() {
    insertCsv(db(), "v", "table", "a,b", "t", "t");
    for (int i = 0; i < 3; ++i)
      insertCsvRow(db(), "r" + std::to_string(i), "v", i, "cell" + std::to_string(i));
    // The composition is written by plain SQL, and before the selections that refer to it.
    db().execute("INSERT INTO composition (id, name, created_at, updated_at) VALUES ('c', 'c', 't', 't')");
    setCompositionCsvSelections(db(), "c", "v", {"r0", "r2"});
  }
  std::size_t selectionCount() { return getCompositionCsvSelections(db(), "c", "v").size(); }
};

TEST_F(CsvRowsTest, RowsComeByPosition) {
  // Written last but at position -1, so it comes first only if the rows are sorted by position;
  // negative positions are allowed.
  insertCsvRow(db(), "early", "v", -1, "x");
  EXPECT_THAT(ids(getCsvRows(db(), "v")), ElementsAre("early", "r0", "r1", "r2"));
  // getCsvRowCells returns one JSON text of [id, cells] pairs, in the same order as the full rows.
  Json pairs = Json::parse(getCsvRowCells(db(), "v"));
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0].dump(), R"(["early","x"])");
  EXPECT_EQ(pairs[1][0], "r0");
}

// An update leaves the row in place, so a selection that points to its id stays valid; deleting
// and inserting it again would not give that.
TEST_F(CsvRowsTest, RewritingARowInPlaceKeepsItsIdAndSelections) {
  updateCsvRow(db(), "r0", 0, "changed");
  EXPECT_EQ(getCsvRows(db(), "v")[0].dump(), R"({"id":"r0","csv_id":"v","position":0,"cells":"changed"})");
  EXPECT_EQ(selectionCount(), 2u);
}

// r2 is one of the two selected rows, so its selection goes and that of r0 remains.
TEST_F(CsvRowsTest, DeletingOneRowTakesOnlyItsSelections) {
  deleteCsvRowById(db(), "r2");
  EXPECT_THAT(ids(getCsvRows(db(), "v")), ElementsAre("r0", "r1"));
  EXPECT_EQ(selectionCount(), 1u);
}

// The chosen format belongs to the composition and the table, not to a row, so it outlives the
// rows.
TEST_F(CsvRowsTest, DeletingAllRowsTakesEverySelectionOfThem) {
  setCompositionCsvFormat(db(), "c", "v", "markdown");
  deleteCsvRows(db(), "v");
  EXPECT_TRUE(getCsvRows(db(), "v").empty());
  EXPECT_EQ(selectionCount(), 0u);
  EXPECT_EQ(getCompositionCsvFormat(db(), "c", "v"), "markdown");  // the table itself stays
}

// Here the format goes too, and reading it gives nullopt rather than an empty text.
TEST_F(CsvRowsTest, DeletingTheTableTakesRowsSelectionsAndFormats) {
  setCompositionCsvFormat(db(), "c", "v", "json");
  deleteCsvById(db(), "v");
  EXPECT_TRUE(getCsvRows(db(), "v").empty());
  EXPECT_EQ(selectionCount(), 0u);
  EXPECT_EQ(getCompositionCsvFormat(db(), "c", "v"), std::nullopt);
}

}  // namespace
}  // namespace korvella
