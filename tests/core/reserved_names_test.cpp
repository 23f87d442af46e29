// Names that Windows reserves for devices: one rule for what the scan reads and what the services
// write. Files of such names made elsewhere are read in, and can then be changed and deleted like
// any other; only a name typed for a new resource is refused.

#include "core/compositions/composition_writer.hpp"
#include "core/files/composition_file.hpp"
#include "core/files/file_io.hpp"
#include "core/storage/queries.hpp"
#include "tests/core/support/services_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvella {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The tests go through the registered commands and compare the files on disk with the rows in the
// database.
class ReservedNamesTest : public test::CommandsTest {
 protected:
  fs::path base() { return core.dataFolder().getBasePath(); }
  // Puts a file in the data folder without going through a command, as another program would, so
  // the database learns of it only at the next syncAll.
  void put(const std::string& relative, const std::string& bytes) {
    fs::create_directories((base() / relative).parent_path());
    files::writeFileAtomic(base() / relative, bytes, core.dataFolder().tempDir());
  }
  static constexpr const char* kHeader =
      "---\ncreated: '2025-01-01T00:00:00.000Z'\nupdated: '2025-01-01T00:00:00.000Z'\n---\n";
};

TEST_F(ReservedNamesTest, WhatTheScanReadsInCanBeChangedAndDeleted) {
  put("blocks/aux.md", std::string(kHeader) + "old\n");
  put("blocks/CON.md", std::string(kHeader) + "gone soon\n");
  put("compositions/nul.md", std::string(kHeader) + "\n<!-- role: user -->\n\nhello\n");
  put("rag/com1/notes.md", std::string(kHeader) + "a document\n");
  Json result = call("syncAll");
  // A reserved name read by the scan must not be reported as an error either.
  EXPECT_TRUE(result["errors"].empty()) << result.dump();

  Json aux = *getBlockByName(db(), "aux");
  // Only the content is sent, so the block keeps its reserved name and its file is rewritten in
  // place.
  call("updateBlock", {{"id", aux["id"]}, {"content", "new"}});
  EXPECT_THAT(files::readTextFile(base() / "blocks/aux.md"), HasSubstr("new"));
  call("deleteBlock", {{"id", getBlockByName(db(), "CON")->at("id")}});
  EXPECT_FALSE(fs::exists(base() / "blocks/CON.md"));

  Json nul = *getCompositionByName(db(), "nul");
  Json message = getCompositionMessages(db(), nul["id"])[0];
  call("updateCompositionMessage",
       {{"messageId", message["id"]}, {"parts", Json::array({{{"type", "text"}, {"text", "edited"}}})}});
  // The edit is checked in the file, not in the database, so composition writes still waiting must
  // be flushed first.
  flushCompositionWrites(core);
  EXPECT_EQ(readCompositionFile(base() / "compositions/nul.md").parsed.messages.at(0).content[0]["text"],
            "edited");

  std::optional<Json> space = getRagSpaceByName(db(), "com1");
  ASSERT_TRUE(space.has_value());
  EXPECT_EQ(getRagDocuments(db(), (*space)["id"]).size(), 1u);
  call("deleteRagSpace", {{"id", (*space)["id"]}});
  EXPECT_FALSE(fs::exists(base() / "rag/com1"));

  // The next start reads nothing back.
  call("syncAll");
  // Both files were deleted along with their rows, so the scan finds nothing to bring back.
  EXPECT_FALSE(getBlockByName(db(), "CON").has_value());
  EXPECT_FALSE(getRagSpaceByName(db(), "com1").has_value());
}

TEST_F(ReservedNamesTest, ANewResourceMayNotTakeOne) {
  const char* kRefusal = "the name is reserved by Windows";
  EXPECT_THAT(refusal("createBlock", {{"name", "con"}}), HasSubstr(kRefusal));
  // The rule ignores case and still holds when an extension follows: "Aux.tool" is refused just
  // like "aux".
  EXPECT_THAT(refusal("createTool", {{"name", "Aux.tool"}, {"description", ""}, {"parameters", "{}"}}),
              HasSubstr(kRefusal));
  EXPECT_THAT(refusal("createRagSpace", {{"name", "LPT1"}}), HasSubstr(kRefusal));
  EXPECT_THAT(refusal("createComposition", {{"name", "COM3"}}), HasSubstr(kRefusal));
  Json space = call("createRagSpace", {{"name", "kb"}});
  EXPECT_THAT(refusal("createRagDocument", {{"spaceId", space["id"]},
                                            {"name", "prn"},
                                            {"content", "x"},
                                            {"chunked", false},
                                            {"chunks", Json::array()}}),
              HasSubstr(kRefusal));
  // A refusal must come before anything is written, so no folder may hold even a leftover of the
  // refused names.
  EXPECT_TRUE(fs::is_empty(base() / "blocks"));
  EXPECT_TRUE(fs::is_empty(base() / "compositions"));
  EXPECT_TRUE(fs::is_empty(base() / "rag/kb"));
  // The whole name counts, not its beginning: "console" starts with "con" and is allowed.
  EXPECT_EQ(call("createBlock", {{"name", "console"}})["name"], "console");
}

}  // namespace
}  // namespace korvella
