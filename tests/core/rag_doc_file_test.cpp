/*
 * Checks document files on disk: a YAML header with the creation time and an optional chunk size,
 * followed by the text. Some tests write through writeRagDocFile and read back; others place raw
 * files to see how odd headers and names are taken. Names of spaces and documents become parts of
 * paths, so those that would lead elsewhere must be refused.
 */
#include "core/files/rag_doc_file.hpp"
#include "core/files/file_io.hpp"
#include "core/util/error.hpp"
#include "tests/core/support/data_folder_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace korvella {
namespace {

namespace fs = std::filesystem;

class RagDocFileTest : public test::PreparedDataFolderTest {
 protected:
  // Writing a document does not create its space folder, so the fixture has to.
  RagDocFileTest() { fs::create_directory(spaceDir()); }
  fs::path spaceDir() const { return dir(ResourceKind::Rag) / "notes"; }
  // Bypasses writeRagDocFile, so a test can store headers and file names that it would not
  // produce.
  void writeRaw(const std::string& fileName, const std::string& text) {
    files::writeFileAtomic(spaceDir() / fileName, text, folder.tempDir());
  }
};

constexpr const char* kCreated = "2025-03-01T10:00:00.000Z";

TEST_F(RagDocFileTest, WritesChunkSizeOnlyWhenPositive) {
  struct Case {
    std::optional<std::int64_t> chunkSize;
    const char* header;
  };
  // Zero and a negative size give the same header as no size at all.
  const Case cases[] = {
      {std::nullopt, "---\ncreated: '2025-03-01T10:00:00.000Z'\n---\n"},
      {0, "---\ncreated: '2025-03-01T10:00:00.000Z'\n---\n"},
      {-5, "---\ncreated: '2025-03-01T10:00:00.000Z'\n---\n"},
      {500, "---\ncreated: '2025-03-01T10:00:00.000Z'\nchunk_size: 500\n---\n"},
  };
  for (const auto& c : cases) {
    fs::path path = writeRagDocFile(folder, "notes", "Doc One", {"Some text.", kCreated, c.chunkSize});
    EXPECT_EQ(path, spaceDir() / "Doc One.md");
    // The writer ends the text with a newline, and reading takes it off again, as the content
    // check below shows.
    EXPECT_EQ(files::readTextFile(path), std::string(c.header) + "Some text.\n");
    RagDocFile doc = readRagDocFile(path);
    EXPECT_EQ(doc.name, "Doc One");
    EXPECT_EQ(doc.content, "Some text.");
    EXPECT_EQ(doc.created, kCreated);
    // An empty optional compares as less than any number, so it falls into the nullopt branch
    // together with 0 and -5.
    EXPECT_EQ(doc.chunk_size, c.chunkSize > 0 ? c.chunkSize : std::nullopt);
  }
}

TEST_F(RagDocFileTest, ReadsChunkSizeOnlyFromPositiveWholeNumbers) {
  struct Case {
    const char* value;
    std::optional<std::int64_t> expected;
  };
  // A quoted '500' is a text in YAML and is not converted, while 500.0 is a whole number and
  // counts. The tilde is YAML's null.
  const Case cases[] = {{"500", 500},          {"'500'", std::nullopt}, {"500.0", 500},
                        {"2.5", std::nullopt}, {"0", std::nullopt},     {"-1", std::nullopt},
                        {"~", std::nullopt},   {"big", std::nullopt}};
  for (const auto& c : cases) {
    writeRaw("d.md", std::string("---\nchunk_size: ") + c.value + "\n---\ntext");
    EXPECT_EQ(readRagDocFile(spaceDir() / "d.md").chunk_size, c.expected) << c.value;
  }
}

TEST_F(RagDocFileTest, ListsMarkdownFilesOnly) {
  writeRaw("a.md", "a");
  writeRaw("b.MD", "b");
  writeRaw("c.txt", "c");
  fs::create_directory(spaceDir() / "folder.md");
  std::vector<std::string> names = listRagDocFiles(folder, "notes");
  // The ending is compared with its case, so b.MD is left out, and folder.md is left out because
  // it is a directory.
  EXPECT_THAT(names, ::testing::ElementsAre("a.md"));
  // A space without a folder is simply empty, but a name that climbs out of the rag folder is an
  // error.
  EXPECT_TRUE(listRagDocFiles(folder, "missing-space").empty());
  EXPECT_THROW(listRagDocFiles(folder, "../blocks"), Error);
}

TEST_F(RagDocFileTest, DeleteToleratesAMissingFileAndChecksNames) {
  fs::path path = writeRagDocFile(folder, "notes", "d", {"x", kCreated, std::nullopt});
  EXPECT_EQ(deleteRagDocFile(folder, "notes", "d"), path);
  // The second delete finds no file and still returns the path, so deleting can be repeated.
  EXPECT_EQ(deleteRagDocFile(folder, "notes", "d"), path);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_THROW(deleteRagDocFile(folder, "..", "d"), Error);
  EXPECT_THROW(writeRagDocFile(folder, "notes", "../../x", {"x", kCreated, std::nullopt}), Error);
}

TEST_F(RagDocFileTest, WriteFailsWithoutTheSpaceFolder) {
  EXPECT_THROW(writeRagDocFile(folder, "no-space", "d", {"x", kCreated, std::nullopt}), Error);
}

}  // namespace
}  // namespace korvella
