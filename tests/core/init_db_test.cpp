/*
 * Checks what opening the application's database does to the core and to the disk: a fresh start,
 * a repeated call and three refusals. The tests drive initDb on the fixture's core and then look
 * at the handle it holds and the files it touched. Refusals go through a helper that turns the
 * thrown error into text, after which the bytes or rows put there beforehand must be unchanged.
 */
#include "core/app/init_db.hpp"

#include "core/storage/database.hpp"
#include "core/storage/migrations.hpp"
#include "core/util/error.hpp"
#include "tests/core/support/core_fixture.hpp"

#include <gtest/gtest.h>

namespace korvella {
namespace {

class InitDbTest : public test::CoreTest {
 protected:
  // Gives "opened" when nothing is thrown, so a missing refusal shows up as a plain text mismatch.
  // Only Error is caught; any other exception escapes and fails the test.
  std::string refusal() {
    try {
      initDb(core);
    } catch (const Error& error) {
      return error.what();
    }
    return "opened";
  }
};

TEST_F(InitDbTest, CreatesTheFolderAndAMigratedDatabase) {
  EXPECT_FALSE(core.hasDb());
  EXPECT_FALSE(std::filesystem::exists(core.config.configDir));
  initDb(core);
  ASSERT_TRUE(core.hasDb());
  EXPECT_TRUE(std::filesystem::is_regular_file(databaseFile()));
  Database& db = core.db();
  // One successful row per migration, so this number has to grow with the list of migrations.
  EXPECT_EQ(db.select("SELECT COUNT(*) AS n FROM _korvella_migrations WHERE success")[0]["n"], 5);
  // The busy timeout and foreign key settings belong to a connection, not to the file, so they
  // must be read through the core's own handle.
  EXPECT_EQ(db.select("PRAGMA busy_timeout")[0]["timeout"], 3000);
  EXPECT_EQ(db.select("PRAGMA journal_mode")[0]["journal_mode"], "wal");
  EXPECT_EQ(db.select("PRAGMA foreign_keys")[0]["foreign_keys"], 1);
}

TEST_F(InitDbTest, NothingIsOpenedBeforeItRuns) {
  EXPECT_THROW(core.db(), Error);
  EXPECT_FALSE(std::filesystem::exists(databaseFile()));
}

TEST_F(InitDbTest, ASecondCallKeepsTheOpenHandle) {
  initDb(core);
  Database* first = &core.db();
  initDb(core);
  EXPECT_EQ(&core.db(), first);
}

TEST_F(InitDbTest, AFileThatIsNotADatabaseIsRefusedAndLeftByteForByte) {
  std::filesystem::create_directories(core.config.configDir);
  // 26 bytes of text and 5,000 of filler, well past SQLite's 100-byte header, so the content is
  // refused and not a short file.
  const std::string bytes = "name,value\nnot,a database\n" + std::string(5000, 'x');
  test::writeBytes(databaseFile(), bytes);
  EXPECT_EQ(refusal(), "error returned from database: (code: 26) file is not a database");
  EXPECT_FALSE(core.hasDb());
  EXPECT_EQ(test::readBytes(databaseFile()), bytes);
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    EXPECT_FALSE(std::filesystem::exists(databaseFile().string() + suffix)) << suffix;
  }
}

TEST_F(InitDbTest, ARefusedMigrationLeavesTheDatabaseAsItWas) {
  {
    std::filesystem::create_directories(core.config.configDir);
    // The inner block closes this handle before initDb opens the same file.
    auto db = Database::open(databaseFile());
    applyMigrations(*db);
    // A one-byte checksum can't equal the 48 bytes computed for a migration's text, so version 4
    // looks modified.
    db->execute("UPDATE _korvella_migrations SET checksum = x'00' WHERE version = 4");
    db->execute("INSERT INTO block (id, name, created_at, updated_at) VALUES ('b', 'kept', 't', 't')");
  }
  EXPECT_EQ(refusal(), "migration 4 was previously applied but has been modified");
  EXPECT_FALSE(core.hasDb());
  auto db = Database::open(databaseFile());
  EXPECT_EQ(db->select("SELECT name FROM block")[0]["name"], "kept");
  EXPECT_EQ(db->select("SELECT hex(checksum) AS c FROM _korvella_migrations WHERE version = 4")[0]["c"],
            "00");
}

TEST_F(InitDbTest, AConfigurationPathThatIsAFileIsRefused) {
  // Only the parent is created, which leaves the folder's own name free for a file.
  std::filesystem::create_directories(core.config.configDir.parent_path());
  test::writeBytes(core.config.configDir, "a file where the folder should be");
  EXPECT_NE(refusal(), "opened");
  EXPECT_FALSE(core.hasDb());
  EXPECT_EQ(test::readBytes(core.config.configDir), "a file where the folder should be");
}

}  // namespace
}  // namespace korvella
