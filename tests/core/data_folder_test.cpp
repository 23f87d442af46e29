/*
 * Checks how resource names become paths in the data folder and that nothing is read, written or
 * deleted outside it. Most tests use a temporary home folder whose ".korvella" is the data folder;
 * some start with it prepared, others call ensureDirectories themselves. The link tests put a
 * second folder beside it, point links there and check that its one file stays unharmed. Paths are
 * judged by where they really lead, so links that stay inside still work.
 */
#include "core/files/data_folder.hpp"
#include "core/util/error.hpp"
#include "tests/core/support/data_folder_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvella {
namespace {

namespace fs = std::filesystem;
using test::DataFolderTest;
using test::PreparedDataFolderTest;
using ::testing::HasSubstr;

TEST(ResourceName, TakesTheNameFromTheFileName) {
  struct Case {
    const char* fileName;
    const char* extension;
    const char* expected;
  };
  // The extension is taken off once and only in the same case: "a.md.md" gives "a.md", while
  // "a.MD" stays whole. ".md" alone leaves an empty name, and an empty extension removes nothing.
  const Case cases[] = {
      {"a.md", ".md", "a"}, {"a.MD", ".md", "a.MD"},     {"a.md.md", ".md", "a.md"},     {".md", ".md", ""},
      {"md", ".md", "md"},  {"x.json", ".md", "x.json"}, {"photo.png", "", "photo.png"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fileNameToResourceName(c.fileName, c.extension), c.expected) << c.fileName;
}

// Backslashes count as separators whatever the platform, so a Windows path gives the same last
// piece as any other.
TEST(ResourceName, NormalisesPathsAndTakesTheirLastPiece) {
  EXPECT_EQ(normalizePath("C:\\Users\\me\\.korvella\\blocks\\a.md"), "C:/Users/me/.korvella/blocks/a.md");
  EXPECT_EQ(normalizePath("/home/me/a"), "/home/me/a");
  EXPECT_EQ(fileNameOf("C:\\x\\blocks\\a.md"), "a.md");
  EXPECT_EQ(fileNameOf("/x/rag/space"), "space");
  EXPECT_EQ(fileNameOf("plain"), "plain");
}

TEST(ResourceKinds, MapEachKindToItsFolderInOrder) {
  // Both lists follow the order of RESOURCE_DIRS and are indexed by it, so a kind added there
  // needs an entry in each.
  const char* folders[] = {"blocks", "tools", "response-formats", "rag", "compositions", "images", "csvs"};
  const char* texts[] = {"block", "tool", "response-format", "rag", "composition", "image", "csv"};
  for (std::size_t i = 0; i < RESOURCE_DIRS.size(); ++i) {
    EXPECT_STREQ(RESOURCE_DIRS[i].folder, folders[i]);
    EXPECT_STREQ(resourceKindText(RESOURCE_DIRS[i].kind), texts[i]);
    EXPECT_EQ(parseResourceKind(texts[i]), RESOURCE_DIRS[i].kind);
  }
  // "schemas" is the older folder of the response formats, not a kind.
  EXPECT_EQ(parseResourceKind("schemas"), std::nullopt);
}

// Names already on disk keep whatever characters they hold, but no path gets a file name longer
// than one may be: the refusal says so before the file system is asked.
TEST_F(DataFolderTest, BuildsPathsForAnyNameOnDiskButNoFileNameTooLong) {
  EXPECT_EQ(folder.resourcePath(ResourceKind::Block, "line\nbreak", ".md"),
            base() / "blocks" / "line\nbreak.md");
  EXPECT_EQ(folder.ragDocumentPath(" space ", "doc\xE2\x80\xAE"),
            base() / "rag" / " space " / "doc\xE2\x80\xAE.md");
  // The limit of 255 bytes covers name and extension together: 250 + 5 for ".json", 255 for a
  // folder without one, 252 + 3 for ".md". One byte more is refused, and the message gives the
  // number left for the name.
  EXPECT_NO_THROW(folder.resourcePath(ResourceKind::Tool, std::string(250, 'a'), ".json"));
  EXPECT_NO_THROW(folder.ragSpacePath(std::string(255, 'a')));
  EXPECT_NO_THROW(folder.ragDocumentPath("s", std::string(252, 'a')));
  const std::string refusal =
      "Name is too long (at most 250 characters; accented letters, symbols and other "
      "scripts count 2 to 4 each)";
  EXPECT_THAT([&] { folder.resourcePath(ResourceKind::Tool, std::string(251, 'a'), ".json"); },
              ::testing::ThrowsMessage<Error>(::testing::StrEq(refusal)));
  EXPECT_THAT([&] { folder.ragSpacePath(std::string(256, 'a')); },
              ::testing::ThrowsMessage<Error>(HasSubstr("at most 255 characters")));
  EXPECT_THAT([&] { folder.ragDocumentPath("s", std::string(300, 'a')); },
              ::testing::ThrowsMessage<Error>(HasSubstr("at most 252 characters")));
}

TEST_F(DataFolderTest, BuildsPathsBelowTheHomeFolder) {
  EXPECT_EQ(folder.getBasePath(), home.path() / ".korvella");
  EXPECT_EQ(folder.getResourceDir(ResourceKind::ResponseFormat),
            home.path() / ".korvella" / "response-formats");
  EXPECT_EQ(folder.resourcePath(ResourceKind::Block, "a", ".md"), base() / "blocks" / "a.md");
  EXPECT_EQ(folder.ragDocumentPath("space", "Doc 1"), base() / "rag" / "space" / "Doc 1.md");
  EXPECT_THROW(folder.resourcePath(ResourceKind::Block, "../a", ".md"), Error);
  EXPECT_THROW(folder.ragDocumentPath("..", "doc"), Error);
  EXPECT_THROW(folder.ragDocumentPath("space", ""), Error);
}

TEST_F(DataFolderTest, EnsureDirectoriesCreatesTheDataFolderAndEveryKindFolder) {
  folder.ensureDirectories();
  for (const auto& dir : RESOURCE_DIRS) EXPECT_TRUE(fs::is_directory(base() / dir.folder)) << dir.folder;
  test::writeBytes(base() / "blocks" / "kept.md", "x");
  // A second call finds the folders in place and must leave their content alone.
  folder.ensureDirectories();
  EXPECT_EQ(test::readBytes(base() / "blocks" / "kept.md"), "x");
}

TEST_F(DataFolderTest, EnsureDirectoriesMovesTheOldSchemasFolder) {
  fs::create_directories(base() / "schemas");
  test::writeBytes(base() / "schemas" / "person.json", "{}");
  folder.ensureDirectories();
  EXPECT_FALSE(fs::exists(base() / "schemas"));
  EXPECT_EQ(test::readBytes(base() / "response-formats" / "person.json"), "{}");
}

// With both folders present nothing is moved or merged, so files of the newer folder cannot be
// overwritten by old ones.
TEST_F(DataFolderTest, EnsureDirectoriesLeavesSchemasAloneWhenResponseFormatsExists) {
  fs::create_directories(base() / "schemas");
  fs::create_directories(base() / "response-formats");
  test::writeBytes(base() / "schemas" / "old.json", "{}");
  folder.ensureDirectories();
  EXPECT_TRUE(fs::exists(base() / "schemas" / "old.json"));
  EXPECT_FALSE(fs::exists(base() / "response-formats" / "old.json"));
}

TEST_F(DataFolderTest, EnsureDirectoriesLeavesAFileWhereAFolderBelongsToItsReaders) {
  fs::create_directories(base());
  test::writeBytes(base() / "compositions", "not a folder");
  EXPECT_NO_THROW(folder.ensureDirectories());
  EXPECT_EQ(test::readBytes(base() / "compositions"), "not a folder");
  // "csvs" comes after "compositions" in the list of kinds, so its folder shows that the blocked
  // one did not end the loop.
  EXPECT_TRUE(fs::is_directory(base() / "csvs"));
}

// Adds a folder beside the data folder with one file in it, as the target of links that lead out.
// Tests check that this file stays and that no other appears next to it.
class SymlinkTest : public PreparedDataFolderTest {
 protected:
  SymlinkTest() : outside(home.path() / "outside") {
    fs::create_directories(outside);
    test::writeBytes(outside / "secret.json", "{\"description\":\"secret\"}");
  }
  fs::path outside;
};

TEST_F(SymlinkTest, RefusesAKindFolderThatLinksOutside) {
  // This remove works only while the folder is empty, as it is right after preparation.
  fs::remove(base() / "tools");
  fs::create_directory_symlink(outside, base() / "tools");
  EXPECT_THROW(folder.getResourceDir(ResourceKind::Tool), Error);
  EXPECT_THROW(folder.resourcePath(ResourceKind::Tool, "secret", ".json"), Error);
  EXPECT_THROW(folder.readText(base() / "tools" / "secret.json"), Error);
  EXPECT_THROW(folder.writeFile(base() / "tools" / "new.json", "{}"), Error);
  EXPECT_THROW(folder.removeFileIfExists(base() / "tools" / "secret.json"), Error);
  EXPECT_FALSE(fs::exists(outside / "new.json"));
  EXPECT_TRUE(fs::exists(outside / "secret.json"));
  // Only the wording is checked here; that the call throws was already shown above, so a missing
  // exception cannot slip through.
  try {
    folder.getResourceDir(ResourceKind::Tool);
  } catch (const Error& error) {
    EXPECT_THAT(error.what(), HasSubstr("Access outside the data folder is not allowed"));
  }
}

TEST_F(SymlinkTest, RefusesAFileThatLinksOutsideAndPathsThatClimbOut) {
  fs::create_symlink(outside / "secret.json", base() / "tools" / "link.json");
  EXPECT_THROW(folder.readText(base() / "tools" / "link.json"), Error);
  // The path climbs from "tools" to the home folder and down to a file that exists, so the refusal
  // is about the place and not about a missing file.
  EXPECT_THROW(folder.readText(base() / "tools" / ".." / ".." / "outside" / "secret.json"), Error);
  EXPECT_FALSE(folder.isInside(home.path()));
  EXPECT_FALSE(folder.isInside("/etc/passwd"));
  EXPECT_TRUE(folder.isInside(base()));
  // A path that does not exist yet can be inside as well; otherwise no new file could be written.
  EXPECT_TRUE(folder.isInside(base() / "blocks" / "not-yet.md"));
}

TEST_F(SymlinkTest, AcceptsLinksThatStayInside) {
  test::writeBytes(base() / "blocks" / "real.md", "hello");
  fs::create_symlink(base() / "blocks" / "real.md", base() / "blocks" / "alias.md");
  EXPECT_EQ(folder.readText(base() / "blocks" / "alias.md"), "hello");
}

// Inside is measured from where the data folder really is: a file written through the link can be
// read by its path below "elsewhere".
TEST(DataFolderLink, AcceptsADataFolderThatIsItselfALink) {
  test::TempFolder home;
  fs::create_directories(home.path() / "elsewhere");
  fs::create_directory_symlink(home.path() / "elsewhere", home.path() / ".korvella");
  DataFolder folder(home.path());
  folder.ensureDirectories();
  folder.writeFile(folder.resourcePath(ResourceKind::Block, "a", ".md"), "x");
  EXPECT_EQ(folder.readText(home.path() / "elsewhere" / "blocks" / "a.md"), "x");
}

// Writes are staged in ".tmp" first, so a link there would carry the content outside even though
// the target itself lies inside.
TEST_F(SymlinkTest, RefusesATemporaryFolderThatLinksOutside) {
  fs::create_directory_symlink(outside, base() / ".tmp");
  fs::path target = base() / "blocks" / "a.md";
  EXPECT_THROW(folder.writeFile(target, "x"), Error);
  EXPECT_FALSE(fs::exists(target));
  // One entry means that only secret.json is there and no staged file was left.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

// Interrupted writes leave their staged files; nothing else of the folder is touched, and a
// temporary folder that links elsewhere is not followed.
TEST_F(SymlinkTest, RemovesWhatInterruptedWritesLeftInTheTemporaryFolder) {
  fs::create_directories(base() / ".tmp" / "kept-folder");
  test::writeBytes(base() / ".tmp" / "write-a1b2.tmp", "half");
  test::writeBytes(base() / ".tmp" / "write-c3d4.tmp", "");
  fs::create_symlink(outside / "secret.json", base() / ".tmp" / "write-link.tmp");
  test::writeBytes(base() / "blocks" / "a.md", "x");
  // The three are the two staged files and the link. Only the link itself is removed, not the file
  // it points to, and the subfolder stays.
  EXPECT_EQ(folder.removeLeftoverTempFiles(), 3u);
  EXPECT_TRUE(fs::is_empty(base() / ".tmp" / "kept-folder"));
  EXPECT_EQ(std::distance(fs::directory_iterator(base() / ".tmp"), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::exists(outside / "secret.json"));
  EXPECT_TRUE(fs::exists(base() / "blocks" / "a.md"));
  EXPECT_EQ(folder.removeLeftoverTempFiles(), 0u);

  // Now the temporary folder itself is the link: nothing is counted and nothing behind it is
  // deleted.
  fs::remove_all(base() / ".tmp");
  fs::create_directory_symlink(outside, base() / ".tmp");
  EXPECT_EQ(folder.removeLeftoverTempFiles(), 0u);
  EXPECT_TRUE(fs::exists(outside / "secret.json"));
}

TEST_F(SymlinkTest, LeavesASchemasLinkToOutsideAlone) {
  // The prepared folder already has "response-formats", and "schemas" is moved only when that is
  // missing, so it has to go first.
  fs::remove_all(base() / "response-formats");
  fs::create_directory_symlink(outside, base() / "schemas");
  folder.ensureDirectories();
  EXPECT_TRUE(fs::is_symlink(base() / "schemas"));
  // symlink_status does not follow links, so this also fails if the "schemas" link was moved here
  // instead of a real folder being created.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(base() / "response-formats")));
}

}  // namespace
}  // namespace korvella
