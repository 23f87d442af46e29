// scanAllResources over real data folders: what it reads, what it skips, and the error texts and
// gaps of files and folders it cannot read.

#include "core/sync/resource_scan.hpp"

#include "tests/core/support/data_folder_fixture.hpp"
#include "tests/core/support/temp_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace korvella {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Tests write files into a prepared data folder with put, scan it once and compare the three parts
// of the result: the resources read, the error texts, and the gaps, which record what could not be
// read.
class ResourceScanTest : public test::PreparedDataFolderTest {
 protected:
  // Takes a path relative to the data folder and creates the folders on the way, so putting
  // "rag/docs/guide.md" also makes the space "docs".
  void put(const std::string& relative, const std::string& bytes) {
    fs::path file = folder.getBasePath() / relative;
    fs::create_directories(file.parent_path());
    test::writeBytes(file, bytes);
  }
  std::vector<std::string> blockNames(const ScanResult& scan) {
    std::vector<std::string> names;
    for (const auto& b : scan.blocks) names.push_back(b.name);
    return names;
  }
};

// Nothing is put here: the folders made by the fixture are enough for a scan without errors or
// gaps.
TEST_F(ResourceScanTest, EmptyFoldersGiveNothingAndNoError) {
  ScanResult scan = scanAllResources(folder);
  EXPECT_THAT(scan.blocks, IsEmpty());
  EXPECT_THAT(scan.ragSpaces, IsEmpty());
  EXPECT_THAT(scan.images, IsEmpty());
  EXPECT_THAT(scan.errors, IsEmpty());
  EXPECT_TRUE(scan.gaps.unlistedKinds.empty());
}

// Of the seven missing folders only images gives an error and counts as a kind that could not be
// listed; the others read as empty.
TEST_F(ResourceScanTest, MissingFoldersAreEmptyExceptImages) {
  for (const char* dir : {"blocks", "tools", "response-formats", "rag", "csvs", "compositions", "images"}) {
    fs::remove_all(folder.getBasePath() / dir);
  }
  ScanResult scan = scanAllResources(folder);
  ASSERT_EQ(scan.errors.size(), 1u);
  EXPECT_THAT(scan.errors[0], StartsWith("images/: "));
  EXPECT_EQ(scan.gaps.unlistedKinds, std::set<ResourceKind>{ResourceKind::Image});
}

TEST_F(ResourceScanTest, ReadsEveryKindAndSkipsWhatIsNoResourceFile) {
  put("blocks/a.md", "---\ncreated: x\nupdated: y\n---\n  body \n");
  put("blocks/notes.txt", "not a block");
  // Block files need the extension in lower case, while the image logo.PNG below is accepted in
  // upper case.
  put("blocks/upper.MD", "skipped");
  // Folders inside blocks are not searched.
  put("blocks/sub/deep.md", "skipped");
  put("tools/t.json", R"({"description": "d", "parameters": {"type": "object"}})");
  put("response-formats/r.json", R"({"content": {"type": "object"}})");
  put("rag/docs/guide.md", "---\nchunk_size: 500\n---\nGuide");
  put("rag/docs/readme.txt", "skipped");
  put("rag/plain-file", "a file directly in rag is no space");
  put("images/logo.PNG", "png bytes");
  put("images/drawing.svg", "<svg/>");
  put("csvs/people.csv", "name,age\r\nAda,36");
  put("compositions/chat.md", "---\nmodel: m\n---\n<!-- role: user -->\n\nHi\n");

  ScanResult scan = scanAllResources(folder);
  // Files that are passed over here, such as notes.txt and drawing.svg, leave no error.
  EXPECT_THAT(scan.errors, IsEmpty());
  ASSERT_THAT(blockNames(scan), ElementsAre("a"));
  // The header is cut off and the blanks around the body are trimmed: "  body \n" becomes "body".
  EXPECT_EQ(scan.blocks[0].content, "body");
  ASSERT_EQ(scan.tools.size(), 1u);
  // The parameters come back as compact JSON text, without the spaces of the file.
  EXPECT_EQ(scan.tools[0].parameters, R"({"type":"object"})");
  ASSERT_EQ(scan.responseFormats.size(), 1u);
  ASSERT_EQ(scan.ragSpaces.size(), 1u);
  EXPECT_EQ(scan.ragSpaces[0].name, "docs");
  ASSERT_EQ(scan.ragSpaces[0].documents.size(), 1u);
  EXPECT_EQ(scan.ragSpaces[0].documents[0].chunk_size, 500);
  ASSERT_EQ(scan.images.size(), 1u);
  EXPECT_EQ(scan.images[0].filename, "logo.PNG");
  // The content is not a real PNG, so the type has to come from the file name.
  EXPECT_EQ(scan.images[0].mime_type, "image/png");
  ASSERT_EQ(scan.csvs.size(), 1u);
  // The line name,age holds the headers and is not counted among the rows.
  EXPECT_THAT(scan.csvs[0].rows, ElementsAre(CsvRecord{"Ada", "36"}));
  ASSERT_EQ(scan.compositions.size(), 1u);
  EXPECT_EQ(scan.compositions[0].parsed.messages.size(), 1u);
}

// One bad file must not stop the scan of its neighbours. Its error starts with the path inside the
// data folder, and its name is entered in the gaps, so that it can be told apart from a file that
// is not there.
TEST_F(ResourceScanTest, AnUnreadableFileIsAnErrorAndAGapAndTheOthersAreRead) {
  put("tools/broken.json", "{ not json");
  put("tools/good.json", R"({"description": "fine"})");
  put("blocks/bad-header.md", "---\nkey: [unclosed\n---\nbody");
  put("rag/docs/bad.md", "---\n: : :\n  - x\n---\n");
  put("rag/docs/good.md", "text");
  // Cyclic aliases would recurse for ever.
  put("blocks/selfref.md", "---\na: &x [*x]\n---\nx\n");
  put("compositions/cyclic.md", "---\ntools: &x {a: *x}\n---\n");
  put("compositions/merged.md", "---\na: &x {<<: *x}\n---\n");
  put("compositions/fine.md", "---\nmodel: m\n---\n");
  // 32 << 20 is 33554432 bytes, so this file is one byte over the limit.
  put("blocks/huge.md", std::string((32u << 20) + 1, 'x'));
  // A link out of the data folder reads like any unreadable file.
  put("../outside.md", "secret");
  fs::create_symlink(folder.getBasePath() / "../outside.md", folder.getBasePath() / "blocks/linked.md");

  ScanResult scan = scanAllResources(folder);
  ASSERT_EQ(scan.tools.size(), 1u);
  EXPECT_EQ(scan.tools[0].name, "good");
  EXPECT_THAT(scan.errors, testing::Contains(StartsWith("tools/broken.json: ")));
  EXPECT_THAT(scan.errors, testing::Contains(StartsWith("blocks/bad-header.md: ")));
  EXPECT_THAT(scan.errors, testing::Contains(StartsWith("rag/docs/bad.md: ")));
  for (const char* cyclic : {"blocks/selfref.md: ", "compositions/cyclic.md: ", "compositions/merged.md: "})
    EXPECT_THAT(scan.errors, testing::Contains(AllOf(StartsWith(cyclic), HasSubstr("alias")))) << cyclic;
  // Of the four composition files the three put here as cyclic, merged and fine leave only "fine"
  // readable.
  ASSERT_EQ(scan.compositions.size(), 1u);
  EXPECT_TRUE(scan.gaps.keeps(ResourceKind::Composition, "cyclic"));
  EXPECT_THAT(scan.errors,
              testing::Contains(AllOf(StartsWith("blocks/huge.md: "), HasSubstr("it is larger than 32 MB"))));
  EXPECT_THAT(scan.errors, testing::Contains(AllOf(StartsWith("blocks/linked.md: "), HasSubstr("outside"))));
  // None of the four block files can be read: a broken header, a cyclic alias, one too large and
  // one linked from outside.
  EXPECT_THAT(blockNames(scan), IsEmpty());
  // The gap holds the resource name without its extension; a document is looked up by its space
  // and its own name.
  EXPECT_TRUE(scan.gaps.keeps(ResourceKind::Tool, "broken"));
  EXPECT_FALSE(scan.gaps.keeps(ResourceKind::Tool, "good"));
  EXPECT_TRUE(scan.gaps.keeps(ResourceKind::Block, "linked"));
  EXPECT_TRUE(scan.gaps.keepsDocument("docs", "bad"));
  EXPECT_FALSE(scan.gaps.keepsDocument("docs", "good"));
}

// Named pipes, links to devices and links into loops are neither read nor passed over in silence.
TEST_F(ResourceScanTest, EntriesThatAreNeitherFilesNorFoldersAreSkippedWithAWarning) {
  fs::path base = folder.getBasePath();
  put("blocks/fine.md", "fine");
  put("rag/docs/good.md", "text");
  // Opening a named pipe for reading waits until something writes to it, so the scan has to look
  // at the kind of entry before opening it.
  ASSERT_EQ(::mkfifo((base / "blocks/pipe.md").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((base / "images/pipe.png").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", base / "tools/device.json");
  // A link may be made before its target exists, so the two can point at each other and form a
  // loop.
  fs::create_symlink(base / "csvs/loop-b.csv", base / "csvs/loop-a.csv");
  fs::create_symlink(base / "csvs/loop-a.csv", base / "csvs/loop-b.csv");
  fs::create_symlink(base / "rag/docs/self.md", base / "rag/docs/self.md");
  // Its extension is not that of a block, so it is passed over without a warning.
  ASSERT_EQ(::mkfifo((base / "blocks/not-a-block.txt").c_str(), 0600), 0);

  ScanResult scan = scanAllResources(folder);
  EXPECT_THAT(blockNames(scan), ElementsAre("fine"));
  ASSERT_EQ(scan.ragSpaces.size(), 1u);
  EXPECT_EQ(scan.ragSpaces[0].documents.size(), 1u);
  EXPECT_THAT(scan.images, IsEmpty());
  // The match is exact: a seventh message, such as one for not-a-block.txt, would fail the test.
  EXPECT_THAT(scan.errors, testing::UnorderedElementsAre(
                               "blocks/pipe.md: skipped: it is not a regular file",
                               "images/pipe.png: skipped: it is not a regular file",
                               "tools/device.json: skipped: it is not a regular file",
                               StartsWith("csvs/loop-a.csv: skipped: Too many levels of symbolic links"),
                               StartsWith("csvs/loop-b.csv: skipped: Too many levels of symbolic links"),
                               StartsWith("rag/docs/self.md: skipped: Too many levels of symbolic links")));
  EXPECT_TRUE(scan.gaps.keeps(ResourceKind::Block, "pipe"));
  // Images are kept under the full file name, while blocks, tables and documents go by the name
  // without extension.
  EXPECT_TRUE(scan.gaps.keeps(ResourceKind::Image, "pipe.png"));
  EXPECT_TRUE(scan.gaps.keeps(ResourceKind::Csv, "loop-a"));
  EXPECT_TRUE(scan.gaps.keepsDocument("docs", "self"));
}

TEST_F(ResourceScanTest, AFolderThatCannotBeListedKeepsTheWholeKind) {
  fs::remove_all(folder.getBasePath() / "csvs");
  // The folder was removed just before, so this makes a plain file named csvs, and listing it as a
  // folder fails.
  put("csvs", "a file where the folder belongs");
  // A space folder that links out of the data folder cannot be listed.
  fs::path elsewhere = folder.getBasePath().parent_path() / "elsewhere";
  // The folder lies beside the data folder, so the link to it leads outside.
  fs::create_directories(elsewhere);
  test::writeBytes(elsewhere / "doc.md", "outside");
  fs::create_directory_symlink(elsewhere, folder.getBasePath() / "rag" / "away");
  put("rag/fine/doc.md", "read");

  ScanResult scan = scanAllResources(folder);
  EXPECT_THAT(scan.errors, testing::Contains(StartsWith("csvs/: ")));
  EXPECT_THAT(scan.errors, testing::Contains(StartsWith("rag/away/: ")));
  // When a folder could not be listed, its contents are unknown, so any name counts as kept. The
  // same holds for the documents of the space "away", but not for those of "fine".
  EXPECT_TRUE(scan.gaps.keeps(ResourceKind::Csv, "anything"));
  EXPECT_TRUE(scan.gaps.keepsDocument("away", "doc"));
  EXPECT_FALSE(scan.gaps.keepsDocument("fine", "doc"));
  // The space whose listing failed is still scanned, without documents.
  ASSERT_EQ(scan.ragSpaces.size(), 2u);
  for (const auto& space : scan.ragSpaces) {
    EXPECT_EQ(space.documents.size(), space.name == "fine" ? 1u : 0u) << space.name;
  }
}

}  // namespace
}  // namespace korvella
