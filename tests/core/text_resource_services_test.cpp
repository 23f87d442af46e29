// The services of blocks, tools and response formats against a real data folder and a real
// migrated database: the file step first, its mark, then the row; what a failure of either step
// leaves; JSON and text sizes refused before anything is written; updates of an id no row has.

#include "core/resources/text_resource_services.hpp"
#include "core/files/block_file.hpp"
#include "core/files/file_io.hpp"
#include "core/files/response_format_file.hpp"
#include "core/files/tool_file.hpp"
#include "core/resources/csv_services.hpp"
#include "core/storage/database.hpp"
#include "core/storage/queries.hpp"
#include "tests/core/support/resource_services_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace korvella {
namespace {

namespace fs = std::filesystem;

using TextResourceServicesTest = test::ResourceServicesTest;

// With no content given the body is empty, but its closing line break is still written, so the
// file ends with a blank line after the header.
TEST_F(TextResourceServicesTest, CreateBlockWithOnlyANameWritesAnEmptyBody) {
  Json block = createBlock(core, "notes");
  EXPECT_EQ(block["name"], "notes");
  EXPECT_EQ(block["content"], "");
  // Both times must come from one clock reading, which lets the exact file text below be built
  // from this single value.
  std::string t = block["created_at"];
  EXPECT_EQ(block["updated_at"], t);
  EXPECT_EQ(files::readTextFile(blockPath("notes")),
            "---\ncreated: '" + t + "'\nupdated: '" + t + "'\n---\n\n");
  // Compares whole objects: what createBlock returns has to equal the stored row member for
  // member, not just share its id.
  EXPECT_EQ(*getBlockById(db(), id(block)), block);
  EXPECT_TRUE(marksAre({blockPath("notes")}));
}

TEST_F(TextResourceServicesTest, AnUpdateWritesUnderTheRowsNameKeepingItsCreatedTime) {
  Json block = createBlock(core, "greeting", "Hello\n");
  EXPECT_EQ((*getBlockById(db(), id(block)))["content"], "Hello\n");  // the row keeps the line end
  // The creation marked this same path. Without clearing, the check at the end would pass on that
  // old mark even if the update set none.
  core.ignoreMarks().clearIgnoreSet();
  // Time texts resolve to milliseconds, so an update within the creation's millisecond would give
  // equal texts and fail the strict comparison below. Comparing them as text works because fields
  // of fixed width, largest first, sort in time order.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  updateBlock(core, id(block), "Hi there");
  Json row = *getBlockById(db(), id(block));
  EXPECT_EQ(row["content"], "Hi there");
  EXPECT_GT(row["updated_at"].get<std::string>(), block["created_at"].get<std::string>());
  // updateBlock receives just an id and a text, so finding the file at this path with its old
  // created time shows that both were carried over.
  BlockFile file = readBlockFile(blockPath("greeting"));
  EXPECT_EQ(file.content, "Hi there");
  EXPECT_EQ(file.created, block["created_at"]);
  EXPECT_EQ(file.updated, row["updated_at"]);
  EXPECT_TRUE(marksAre({blockPath("greeting")}));
}

TEST_F(TextResourceServicesTest, UpdatesOfAnIdNoRowHasAreRefusedAndWriteNothing) {
  // A dialog whose resource was deleted elsewhere must not close as if its text were saved.
  EXPECT_EQ(failure([&] { updateBlock(core, "missing", "text"); }), "Block not found");
  EXPECT_EQ(failure([&] { updateTool(core, "missing", "d", "{}"); }), "Tool not found");
  EXPECT_EQ(failure([&] { updateResponseFormat(core, "missing", "{}"); }), "Response format not found");
  EXPECT_EQ(failure([&] { updateCsv(core, "missing", {"a"}, {{"1"}}); }), "This CSV table no longer exists");
  for (auto kind :
       {ResourceKind::Block, ResourceKind::Tool, ResourceKind::ResponseFormat, ResourceKind::Csv}) {
    EXPECT_EQ(entries(kind), 0u) << resourceKindText(kind);
  }
  // An empty list demands that there are no marks at all, since marksAre also compares the total
  // count.
  EXPECT_TRUE(marksAre({}));
}

TEST_F(TextResourceServicesTest, AResponseFormatRowKeepsTheCallersTextAndTheFileTheSchema) {
  // The uneven spacing makes the caller's text differ from both the compact and the indented form,
  // so a row that had been reformatted would be noticed.
  std::string indented = "{\n    \"type\":   \"object\"\n}";
  Json format = createResponseFormat(core, "answer", indented);
  EXPECT_EQ(format["content"], indented);
  EXPECT_EQ((*getResponseFormatById(db(), id(format)))["content"], indented);
  fs::path path = dir(ResourceKind::ResponseFormat) / "answer.json";
  EXPECT_EQ(readResponseFormatFile(core.dataFolder(), path).content, "{\"type\":\"object\"}");
  // In the file the schema is nested JSON indented by two spaces, not an escaped string. Reading
  // it back gives the compact form checked above.
  EXPECT_NE(files::readTextFile(path).find("\"content\": {\n    \"type\": \"object\"\n  }"),
            std::string::npos);
}

TEST_F(TextResourceServicesTest, JsonThatDoesNotParseIsRefusedBeforeAnythingIsWritten) {
  Json tool = createTool(core, "search", "Finds things", R"({"type":"object"})");
  Json format = createResponseFormat(core, "answer", "{}");
  // Drops the marks of the two creations, so that the final check counts only what the refused
  // calls leave.
  core.ignoreMarks().clearIgnoreSet();
  EXPECT_NE(failure([&] { createTool(core, "calc", "", "{broken"); }), "no failure");
  EXPECT_NE(failure([&] { createResponseFormat(core, "other", "[1,"); }), "no failure");
  // The new description is fine and only the parameters are broken. The checks below make sure the
  // description did not get through on its own, neither to the row nor to the file.
  EXPECT_NE(failure([&] { updateTool(core, id(tool), "changed", "nope"); }), "no failure");
  EXPECT_NE(failure([&] { updateResponseFormat(core, id(format), "nope"); }), "no failure");
  EXPECT_EQ(entries(ResourceKind::Tool), 1u);
  EXPECT_EQ(entries(ResourceKind::ResponseFormat), 1u);
  EXPECT_EQ(getTools(db()).size(), 1u);
  EXPECT_EQ((*getToolById(db(), id(tool)))["description"], "Finds things");
  EXPECT_EQ(readToolFile(core.dataFolder(), dir(ResourceKind::Tool) / "search.json").description,
            "Finds things");
  EXPECT_TRUE(marksAre({}));
}

TEST_F(TextResourceServicesTest, AFailingFileStepLeavesTheDatabaseUntouched) {
  // With the kind folder gone the file step has nowhere to write, which makes it fail without any
  // stubbing.
  fs::remove_all(dir(ResourceKind::Block));
  EXPECT_NE(failure([&] { createBlock(core, "notes", "x"); }), "no failure");
  // The folder is still missing here, yet the error is about the name: the name is checked before
  // the disk is touched.
  EXPECT_EQ(failure([&] { createBlock(core, "../escape", "x"); }),
            "Invalid name \"../escape\": the name holds a path separator");
  EXPECT_EQ(getBlocks(db()).size(), 0u);
  EXPECT_TRUE(marksAre({}));
}

TEST_F(TextResourceServicesTest, ATextLargerThanAFileMayHoldIsRefusedBeforeAnythingIsStored) {
  // 32 << 20 is 33,554,432 bytes, so the content alone is one byte over 32 MB, before the header
  // is added.
  std::string huge((32u << 20) + 1, 'x');
  EXPECT_THAT(failure([&] { createBlock(core, "huge", huge); }),
              ::testing::HasSubstr("it is larger than 32 MB"));
  Json block = createBlock(core, "small", "x");
  EXPECT_THAT(failure([&] { updateBlock(core, block["id"].get<std::string>(), huge); }),
              ::testing::HasSubstr("it is larger than 32 MB"));
  ASSERT_EQ(getBlocks(db()).size(), 1u);
  EXPECT_EQ(getBlocks(db())[0]["content"], "x");
  EXPECT_FALSE(fs::exists(blockPath("huge")));
  EXPECT_EQ(readBlockFile(blockPath("small")).content, "x");
}

TEST_F(TextResourceServicesTest, AFailingInsertLeavesTheWrittenFileMarked) {
  // The trigger aborts the insert while leaving the file step alone, so the failure falls between
  // the two steps.
  db().execute("CREATE TRIGGER refuse BEFORE INSERT ON block BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // 1811 is SQLite's extended code for a constraint raised by a trigger: 19 + 7 * 256.
  EXPECT_EQ(failure([&] { createBlock(core, "notes", "kept"); }),
            "error returned from database: (code: 1811) refused");
  EXPECT_EQ(readBlockFile(blockPath("notes")).content, "kept");
  EXPECT_EQ(getBlocks(db()).size(), 0u);
  // The file is not taken back when the row fails, and its mark stays with it.
  EXPECT_TRUE(marksAre({blockPath("notes")}));
}

}  // namespace
}  // namespace korvella
