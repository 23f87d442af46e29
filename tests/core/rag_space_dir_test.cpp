/*
 * Runs the functions that list, create and delete the folders directly under "rag" against a data
 * folder on disk, and checks the outcome on the file system itself. DataFolderTest covers the
 * state where "rag" does not exist yet, while PreparedDataFolderTest lets a test put its own files
 * there first. Creating and deleting both return the path of the space and may be repeated, and a
 * refusal comes as an Error.
 */
#include "core/files/rag_space_dir.hpp"
#include "core/util/error.hpp"
#include "tests/core/support/data_folder_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvella {
namespace {

namespace fs = std::filesystem;
using test::DataFolderTest;
using test::PreparedDataFolderTest;
using ::testing::UnorderedElementsAre;

TEST_F(DataFolderTest, ListsNoSpacesWhenTheRagFolderIsMissing) {
  EXPECT_TRUE(listRagSpaceDirs(folder).empty());
}

TEST_F(DataFolderTest, CreatesASpaceWithItsMissingParents) {
  fs::path path = createRagSpaceDir(folder, "notes");
  EXPECT_EQ(path, base() / "rag" / "notes");
  EXPECT_TRUE(fs::is_directory(path));
  test::writeBytes(path / "doc.md", "kept");
  // A second create succeeds with the same path and must leave doc.md as it was.
  EXPECT_EQ(createRagSpaceDir(folder, "notes"), path);
  EXPECT_EQ(test::readBytes(path / "doc.md"), "kept");
}

TEST_F(PreparedDataFolderTest, ListsOnlyTheFoldersOfRag) {
  createRagSpaceDir(folder, "a");
  createRagSpaceDir(folder, "b c");
  test::writeBytes(base() / "rag" / "stray.md", "");
  EXPECT_THAT(listRagSpaceDirs(folder), UnorderedElementsAre("a", "b c"));
}

TEST_F(PreparedDataFolderTest, RefusesASpaceWhereAFileStands) {
  test::writeBytes(base() / "rag" / "taken", "file");
  EXPECT_THROW(createRagSpaceDir(folder, "taken"), Error);
  EXPECT_EQ(test::readBytes(base() / "rag" / "taken"), "file");
}

TEST_F(PreparedDataFolderTest, DeletesASpaceWithEverythingInIt) {
  fs::path path = createRagSpaceDir(folder, "old");
  fs::create_directories(path / "deeper");
  test::writeBytes(path / "doc.md", "x");
  test::writeBytes(path / "deeper" / "y.md", "y");
  EXPECT_EQ(deleteRagSpaceDir(folder, "old"), path);
  EXPECT_FALSE(fs::exists(path));
  // Deleting a space that is already gone is no error and gives the same path.
  EXPECT_EQ(deleteRagSpaceDir(folder, "old"), path);
}

TEST_F(PreparedDataFolderTest, DeletingASpaceNeverReachesOutside) {
  fs::path outside = home.path() / "outside";
  fs::create_directories(outside);
  test::writeBytes(outside / "precious.md", "keep");
  fs::create_directory_symlink(outside, base() / "rag" / "linked");
  // Here the space itself is a link to a folder, which is refused rather than followed or
  // unlinked.
  EXPECT_THROW(deleteRagSpaceDir(folder, "linked"), Error);
  // A link inside a space goes as a link; its target stays.
  fs::path space = createRagSpaceDir(folder, "space");
  fs::create_directory_symlink(outside, space / "inner");
  deleteRagSpaceDir(folder, "space");
  EXPECT_EQ(test::readBytes(outside / "precious.md"), "keep");
}

TEST_F(PreparedDataFolderTest, RefusesHostileSpaceNames) {
  for (const char* name : {"", "..", "a/b", "x\\y"}) {
    EXPECT_THROW(createRagSpaceDir(folder, name), Error) << name;
    EXPECT_THROW(deleteRagSpaceDir(folder, name), Error) << name;
  }
  // Taken from "rag", ".." is the base folder, so a delete that accepted it would take "blocks"
  // along.
  EXPECT_TRUE(fs::exists(base() / "blocks"));
}

}  // namespace
}  // namespace korvella
