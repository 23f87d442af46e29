/*
 * Checks how a block is stored as a Markdown file with a header of two timestamps, and how it is
 * read back. Most tests write with writeBlockFile and read with readBlockFile; those about
 * incomplete or broken files put the raw text in place first. The rest cover deletion, refused
 * names and a missing folder.
 */
#include "core/files/block_file.hpp"
#include "core/files/file_io.hpp"
#include "core/util/error.hpp"
#include "tests/core/support/data_folder_fixture.hpp"

#include <gtest/gtest.h>

namespace korvella {
namespace {

namespace fs = std::filesystem;

class BlockFileTest : public test::PreparedDataFolderTest {
 protected:
  // Bypasses writeBlockFile, so a test can create headers and file names that it would not
  // produce.
  void writeRaw(const std::string& fileName, const std::string& text) {
    files::writeFileAtomic(dir(ResourceKind::Block) / fileName, text, folder.tempDir());
  }
};

constexpr const char* kCreated = "2025-03-01T10:00:00.000Z";
constexpr const char* kUpdated = "2025-03-02T11:30:00.500Z";

TEST_F(BlockFileTest, WritesTheFileAndReadsItBackTrimmed) {
  fs::path path = writeBlockFile(folder, "greeting", {"  Hello {{name}}\n", kCreated, kUpdated});
  EXPECT_EQ(path, dir(ResourceKind::Block) / "greeting.md");
  // The content goes to disk with its leading spaces; the trimming seen below happens on reading.
  EXPECT_EQ(files::readTextFile(path),
            "---\ncreated: '2025-03-01T10:00:00.000Z'\nupdated: '2025-03-02T11:30:00.500Z'\n---\n  Hello "
            "{{name}}\n");
  BlockFile block = readBlockFile(path);
  EXPECT_EQ(block.name, "greeting");
  EXPECT_EQ(block.content, "Hello {{name}}");
  EXPECT_EQ(block.created, kCreated);
  EXPECT_EQ(block.updated, kUpdated);
}

TEST_F(BlockFileTest, AwkwardContentsSurviveARoundTrip) {
  // The first content looks like a header itself, so the reader must stop at the end of the real
  // one. The others check that four dashes, CRLF, a comment and empty text come back unchanged.
  const char* contents[] = {
      "---\ntitle: x\n---\nafter", "----\nfour",          "line\r\nwindows",
      "emoji 😀 and\ttab",          "<!-- role: user -->", "",
  };
  for (const char* content : contents) {
    // The name is the same each time, so each later write also replaces an existing file.
    fs::path path = writeBlockFile(folder, "b", {content, kCreated, kUpdated});
    EXPECT_EQ(readBlockFile(path).content, content) << content;
  }
}

TEST_F(BlockFileTest, DefaultsWhatTheFileLacks) {
  writeRaw("bare.md", "\n  Just text  \n");
  BlockFile bare = readBlockFile(dir(ResourceKind::Block) / "bare.md");
  EXPECT_EQ(bare.content, "Just text");
  // 24 is the length of a full timestamp such as kCreated, so missing times are filled in, not
  // left empty.
  EXPECT_EQ(bare.created.size(), 24u);
  EXPECT_EQ(bare.updated.size(), 24u);

  writeRaw("dated.md", "---\ncreated: 2025-03-01\nupdated: ''\n---\nx");
  BlockFile dated = readBlockFile(dir(ResourceKind::Block) / "dated.md");
  // A date alone is read as midnight UTC.
  EXPECT_EQ(dated.created, "2025-03-01T00:00:00.000Z");
  EXPECT_NE(dated.updated, "");

  writeRaw("Upper.MD", "x");
  // Only a lower-case .md is taken off the name.
  EXPECT_EQ(readBlockFile(dir(ResourceKind::Block) / "Upper.MD").name, "Upper.MD");
}

TEST_F(BlockFileTest, ReadFailsOnBrokenFiles) {
  // The bracket opens a YAML list that is never closed, so the header cannot be parsed.
  writeRaw("broken.md", "---\ncreated: [\n---\nx");
  EXPECT_THROW(readBlockFile(dir(ResourceKind::Block) / "broken.md"), Error);
  EXPECT_THROW(readBlockFile(dir(ResourceKind::Block) / "missing.md"), Error);
}

TEST_F(BlockFileTest, DeleteToleratesAMissingFile) {
  fs::path path = writeBlockFile(folder, "gone", {"x", kCreated, kUpdated});
  EXPECT_EQ(deleteBlockFile(folder, "gone"), path);
  EXPECT_FALSE(fs::exists(path));
  // The path is returned whether or not there was a file to delete.
  EXPECT_EQ(deleteBlockFile(folder, "gone"), path);
}

TEST_F(BlockFileTest, RefusesHostileNamesBeforeTouchingAnything) {
  for (const char* name : {"../escape", "a/b", "..", ""}) {
    EXPECT_THROW(writeBlockFile(folder, name, {"x", kCreated, kUpdated}), Error) << name;
    EXPECT_THROW(deleteBlockFile(folder, name), Error) << name;
  }
  // "../escape" must not have left a file outside the block folder.
  EXPECT_FALSE(fs::exists(folder.getBasePath() / "escape.md"));
}

TEST_F(BlockFileTest, WriteFailsWhenTheFolderIsMissing) {
  // Writing does not create the block folder again; its absence is an error.
  fs::remove_all(dir(ResourceKind::Block));
  EXPECT_THROW(writeBlockFile(folder, "x", {"x", kCreated, kUpdated}), Error);
}

}  // namespace
}  // namespace korvella
