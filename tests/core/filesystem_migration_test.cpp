// migrateToFilesystem: the one-time export of database rows to files.

#include "core/sync/filesystem_migration.hpp"
#include "core/files/block_file.hpp"
#include "core/files/composition_file.hpp"
#include "core/files/rag_doc_file.hpp"
#include "core/files/tool_file.hpp"
#include "core/storage/queries.hpp"
#include "core/storage/settings.hpp"
#include "core/sync/startup_sync.hpp"
#include "tests/core/support/sync_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvella {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const char* kCreated = "2025-01-01T00:00:00.000Z";
const char* kUpdated = "2025-01-02T00:00:00.000Z";

class FilesystemMigrationTest : public test::SyncTest {
 protected:
  // Runs the migration to its end on the fixture's loop, so a test can look at files and rows
  // right after the call.
  void migrate() { test::runAwaitable(loop, migrateToFilesystem(core())); }
  std::optional<std::string> marker() {
    return test::runAwaitable(loop, getSetting(core(), "filesystem_migrated"));
  }
  bool exists(const std::string& relative) { return fs::exists(data().getBasePath() / relative); }
};

TEST_F(FilesystemMigrationTest, AnEmptyDatabaseWritesNothingAndStoresTheMarker) {
  migrate();
  EXPECT_EQ(marker(), "1");
  // is_empty throws for a missing path, so this also needs the blocks folder to exist.
  EXPECT_TRUE(fs::is_empty(data().getBasePath() / "blocks"));
  SyncResult result = syncAll(db(), data());
  EXPECT_THAT(result.created, IsEmpty());
  EXPECT_THAT(result.errors, IsEmpty());
}

TEST_F(FilesystemMigrationTest, WritesEveryMissingFileAndTheScanReadsThemBack) {
  // The rows point at each other by id (d1 to s1, v1 and m1 to k1), while the files are found by
  // name and folder.
  insertBlock(db(), "b1", "intro", "Hello ", kCreated, kUpdated);
  insertTool(db(), "t1", "weather", "Weather", R"({"type":"object"})", kCreated, kUpdated);
  insertResponseFormat(db(), "r1", "answer", R"({ "type": "object" })", kCreated, kUpdated);
  insertRagSpace(db(), "s1", "docs", kCreated);
  insertRagDocument(db(), "d1", "s1", "guide", "Guide text", false, 500, kCreated);
  insertComposition(db(), "k1", "chat", {"m1", 0.5, 100, 1.0, "answer"}, kCreated, kUpdated);
  insertCompositionMessage(db(), "m1", "k1", 0, "user", R"([{"type":"text","text":"Hi"}])");
  insertVariable(db(), "v1", "k1", "city", "Paris");
  insertToolLink(db(), "k1", "t1", false);
  migrate();

  EXPECT_EQ(readBlockFile(data().getBasePath() / "blocks/intro.md").content, "Hello");
  EXPECT_EQ(readToolFile(data(), data().getBasePath() / "tools/weather.json").description, "Weather");
  EXPECT_TRUE(exists("response-formats/answer.json"));
  EXPECT_EQ(readRagDocFile(data().getBasePath() / "rag/docs/guide.md").chunk_size, 500);
  CompositionFile chat = readCompositionFile(data().getBasePath() / "compositions/chat.md");
  EXPECT_EQ(chat.parsed.settings.model, "m1");
  // The link row holds the ids k1 and t1 with the flag false; in the file it becomes the tool's
  // name with that flag, {"weather": false}.
  EXPECT_EQ(chat.parsed.settings.tools, Json({{"weather", false}}));
  EXPECT_EQ(chat.parsed.settings.variables, Json({{"city", "Paris"}}));
  // The time comes from the row, not from the moment of the export.
  EXPECT_EQ(chat.parsed.settings.created, kCreated);
  ASSERT_EQ(chat.parsed.messages.size(), 1u);

  // The body with trailing white space comes back trimmed, the indented format compact.
  SyncResult result = syncAll(db(), data());
  EXPECT_THAT(result.updated, ElementsAre("block:intro", "response-format:answer", "composition:chat"));
  // Nothing created and nothing deleted means that the scan paired the exported files with the
  // rows they came from.
  EXPECT_THAT(result.created, IsEmpty());
  EXPECT_THAT(result.deleted, IsEmpty());
}

TEST_F(FilesystemMigrationTest, NeverOverwritesAFileAndRunsOncePerDatabase) {
  insertBlock(db(), "b1", "intro", "from the database", kCreated, kUpdated);
  // Row and file share the name intro but differ in text, so the check below tells which of the
  // two survived.
  put("blocks/intro.md", block("from the file"));
  migrate();
  EXPECT_EQ(readBlockFile(data().getBasePath() / "blocks/intro.md").content, "from the file");
  // b2 is added after the first run has stored its marker. The second run must stop at that
  // marker, which shows in later.md not being written although its row has no file.
  insertBlock(db(), "b2", "later", "x", kCreated, kUpdated);
  migrate();
  EXPECT_FALSE(exists("blocks/later.md"));
}

TEST_F(FilesystemMigrationTest, AFailedItemIsAWarningAndTheOthersFollow) {
  // The three bad items fail for different reasons: this text is not JSON, "a/b" holds a path
  // separator, and ".." would name the parent folder. "fine" comes after a failing item of its own
  // kind, so it shows that the loop goes on.
  insertTool(db(), "t1", "broken", "d", "{ not json", kCreated, kUpdated);
  insertTool(db(), "t2", "fine", "d", "{}", kCreated, kUpdated);
  insertBlock(db(), "b1", "a/b", "a name no file can have", kCreated, kUpdated);
  insertRagSpace(db(), "s1", "..", kCreated);
  migrate();
  EXPECT_TRUE(exists("tools/fine.json"));
  auto lines = sink().consoleLines();
  // Exactly three warnings, in the order of the export and not of the inserts: the block comes
  // first although both tools were inserted before it, then the tool, then the RAG space.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], testing::StartsWith("Migration: failed to export block \"a/b\": "));
  EXPECT_THAT(lines[1], testing::StartsWith("Migration: failed to export tool \"broken\": "));
  EXPECT_THAT(lines[2], testing::StartsWith("Migration: failed to export RAG space \"..\": "));
  // The marker is stored in spite of the failures, so the failed items are not tried again by a
  // later run.
  EXPECT_EQ(marker(), "1");
}

}  // namespace
}  // namespace korvella
