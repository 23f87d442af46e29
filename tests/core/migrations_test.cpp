/*
 * Checks how the schema is built and upgraded, and when an upgrade is refused. The tests apply the
 * full list, a shortened one or an altered copy to a database in a temporary folder, then read the
 * record table and SQLite's own catalogue to see what was run. Databases of older or newer builds
 * are imitated by applying fewer migrations or by editing the record rows.
 */
#include "core/storage/migrations.hpp"

#include "core/storage/database.hpp"
#include "core/util/error.hpp"
#include "tests/core/support/temp_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvella {
namespace {

using test::TempFolder;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Writes the high half of each byte first, so the byte 0xb2 becomes "b2". The count must not
// exceed the number of bytes.
std::string hexPrefix(const std::vector<std::uint8_t>& bytes, std::size_t count) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0F];
  }
  return text;
}

// Copies the head of the list, which gives a database the state an older build would have left.
// The count must not exceed the length of the list.
std::vector<Migration> firstMigrations(std::size_t count) {
  return {migrations().begin(), migrations().begin() + static_cast<std::ptrdiff_t>(count)};
}

// Returns the refusal's text, or "no refusal" when the list was applied, so tests can compare one
// string either way. The list can be replaced to imitate a build with changed texts.
std::string refusalOf(Database& db, const std::vector<Migration>& list = migrations()) {
  try {
    applyMigrations(db, list);
  } catch (const Error& error) {
    return error.what();
  }
  return "no refusal";
}

// The query must return a column called "name"; the order is the query's own.
std::vector<std::string> names(Database& db, const std::string& sql) {
  std::vector<std::string> found;
  for (const Json& row : db.select(sql)) found.push_back(row["name"]);
  return found;
}

// Lists columns by position, so back() on the result is the table's last column. The table name is
// pasted between quotes and must be a plain one.
std::vector<std::string> columns(Database& db, const std::string& table) {
  return names(db, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
}

std::vector<std::int64_t> recordedVersions(Database& db) {
  std::vector<std::int64_t> versions;
  for (const Json& row : db.select("SELECT version FROM _korvella_migrations ORDER BY version")) {
    versions.push_back(row["version"]);
  }
  return versions;
}

TEST(MigrationTexts, HaveTheirStoredLengthsAndChecksums) {
  struct Expected {
    std::int64_t version;
    const char* description;
    std::size_t length;
    const char* sha384Prefix;
  };
  // These values are fixed because databases already in use hold the checksums: changing even one
  // space in a released text would make them refuse to open. A new migration gets a new row here.
  const Expected expected[] = {
      {1, "initial_schema", 5322, "b2c268a64810ae22"},
      {2, "add_response_schema", 153, "6d4bc4094ad3ed62"},
      {3, "rename_schema_to_response_format", 157, "f94f6d003db95e10"},
      {4, "add_image_table", 420, "073a5b1813b42888"},
      {5, "add_csv_tables", 1294, "5036ed23cd921a04"},
  };
  // Must stop the test on a mismatch, since the loop indexes both lists by the same number.
  ASSERT_EQ(migrations().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const Migration& migration = migrations()[i];
    EXPECT_EQ(migration.version, expected[i].version);
    EXPECT_EQ(migration.description, expected[i].description);
    EXPECT_EQ(migration.sql.size(), expected[i].length) << migration.version;
    auto checksum = migrationChecksum(migration.sql);
    // SHA-384 gives 384 bits, which is 48 bytes; the prefix below needs at least 8 of them.
    ASSERT_EQ(checksum.size(), 48u);
    EXPECT_EQ(hexPrefix(checksum, 8), expected[i].sha384Prefix) << migration.version;
  }
}

class MigrationsTest : public ::testing::Test {
 protected:
  TempFolder folder;
  // Declared after the folder, so it is destroyed first and the file is closed before the folder
  // goes.
  std::unique_ptr<Database> db = Database::open(folder / "korvella.db");
};

TEST_F(MigrationsTest, ANewDatabaseGetsTheWholeSchemaAndItsRecord) {
  applyMigrations(*db);
  EXPECT_THAT(
      names(*db,
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
            "AND name != '_korvella_migrations' ORDER BY name"),
      ElementsAre("app_settings", "block", "chat_message", "chat_session", "composition",
                  "composition_csv_format", "composition_csv_selection", "composition_message",
                  "composition_rag_selection", "composition_tool_link", "composition_variable", "csv",
                  "csv_row", "image", "rag_chunk", "rag_document", "rag_space", "response_format", "tool"));
  // Indexes that SQLite makes itself for key and unique constraints have no SQL text, so this
  // condition leaves just the declared ones.
  EXPECT_THAT(
      names(*db, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"),
      ElementsAre("idx_chat_message_session", "idx_chat_session_composition",
                  "idx_composition_message_composition", "idx_csv_row_csv", "idx_image_content_hash",
                  "idx_rag_chunk_document", "idx_rag_document_space"));
  EXPECT_EQ(columns(*db, "composition").back(), "response_format");
  EXPECT_EQ(columns(*db, "chat_session").back(), "response_format_sent");
  EXPECT_EQ(columns(*db, "response_format"),
            (std::vector<std::string>{"id", "name", "content", "created_at", "updated_at"}));

  Json record = db->select("SELECT * FROM _korvella_migrations ORDER BY version");
  ASSERT_EQ(record.size(), 5u);
  for (std::size_t i = 0; i < record.size(); ++i) {
    const Migration& migration = migrations()[i];
    EXPECT_EQ(record[i]["version"], migration.version);
    EXPECT_EQ(record[i]["description"], migration.description);
    EXPECT_EQ(record[i]["success"], 1);
    // The raw bytes are compared, so the checksum has to be stored as a blob and not as hex text.
    EXPECT_EQ(record[i]["checksum"].get_binary(), migrationChecksum(migration.sql));
    // A quick migration may well record 0, so just a negative time is wrong.
    EXPECT_GE(record[i]["execution_time"].get<std::int64_t>(), 0);
    EXPECT_TRUE(record[i]["installed_on"].is_string());
  }
}

TEST_F(MigrationsTest, TheRecordTableHasItsLayout) {
  applyMigrations(*db);
  // Comparing the dumped text pins the order, types and defaults of the columns at once. The
  // version column shows notnull 0 although it is the key, because SQLite doesn't imply NOT NULL
  // for a key that isn't declared INTEGER.
  Json info = db->select(
      "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('_korvella_migrations')");
  EXPECT_EQ(
      info.dump(),
      R"([{"name":"version","type":"BIGINT","notnull":0,"dflt_value":null,"pk":1},)"
      R"({"name":"description","type":"TEXT","notnull":1,"dflt_value":null,"pk":0},)"
      R"({"name":"installed_on","type":"TIMESTAMP","notnull":1,"dflt_value":"CURRENT_TIMESTAMP","pk":0},)"
      R"({"name":"success","type":"BOOLEAN","notnull":1,"dflt_value":null,"pk":0},)"
      R"({"name":"checksum","type":"BLOB","notnull":1,"dflt_value":null,"pk":0},)"
      R"({"name":"execution_time","type":"BIGINT","notnull":1,"dflt_value":null,"pk":0}])");
}

TEST_F(MigrationsTest, ADatabaseAtVersionThreeGetsFourAndFiveOnly) {
  applyMigrations(*db, firstMigrations(3));
  EXPECT_THAT(recordedVersions(*db), ElementsAre(1, 2, 3));
  // Whole rows are kept, with their install times, so running or recording one of the first three
  // again would show as a difference.
  Json before = db->select("SELECT * FROM _korvella_migrations ORDER BY version");
  db->execute("INSERT INTO block (id, name, created_at, updated_at) VALUES ('b', 'kept', 't', 't')");

  applyMigrations(*db);
  EXPECT_THAT(recordedVersions(*db), ElementsAre(1, 2, 3, 4, 5));
  Json after = db->select("SELECT * FROM _korvella_migrations WHERE version <= 3 ORDER BY version");
  EXPECT_EQ(after, before);
  EXPECT_EQ(db->select("SELECT name FROM block")[0]["name"], "kept");
  // The count is 0, but the query works only if the table was created.
  EXPECT_EQ(db->select("SELECT COUNT(*) AS n FROM csv")[0]["n"], 0);
}

TEST_F(MigrationsTest, ApplyingAgainChangesNothing) {
  applyMigrations(*db);
  Json before = db->select("SELECT * FROM _korvella_migrations");
  applyMigrations(*db);
  EXPECT_EQ(db->select("SELECT * FROM _korvella_migrations"), before);
}

TEST_F(MigrationsTest, AnAppliedVersionThisBuildLacksIsRefusedBeforeAnythingRuns) {
  applyMigrations(*db, firstMigrations(3));
  // Version 6 is one past the last known migration, as if a newer build had used this database.
  db->execute(
      "INSERT INTO _korvella_migrations (version, description, success, checksum, execution_time) "
      "VALUES (6, 'future', TRUE, x'00', 1)");
  EXPECT_EQ(refusalOf(*db), "migration 6 was previously applied but is missing in the resolved migrations");
  EXPECT_THAT(recordedVersions(*db), ElementsAre(1, 2, 3, 6));
  // The image table comes with migration 4, which was still pending. Its absence shows that the
  // record is checked before pending migrations run.
  EXPECT_TRUE(db->select("SELECT name FROM sqlite_master WHERE name = 'image'").empty());
}

TEST_F(MigrationsTest, AChangedByteInAnAppliedTextIsRefused) {
  applyMigrations(*db);
  std::vector<Migration> changed = migrations();
  // Index 1 is version 2. The statement means the same as before, but its bytes differ, and the
  // checksum is taken over the bytes.
  changed[1].sql.insert(1, " ");  // one more space of indentation
  EXPECT_EQ(refusalOf(*db, changed), "migration 2 was previously applied but has been modified");
}

TEST_F(MigrationsTest, APendingMigrationAfterAChangedOneIsNotApplied) {
  applyMigrations(*db, firstMigrations(3));
  std::vector<Migration> changed = migrations();
  // Index 2 is version 3, the last one applied, so versions 4 and 5 are pending and must stay so.
  changed[2].sql += " ";
  EXPECT_EQ(refusalOf(*db, changed), "migration 3 was previously applied but has been modified");
  EXPECT_THAT(recordedVersions(*db), ElementsAre(1, 2, 3));
}

TEST_F(MigrationsTest, TablesWithoutARecordFailInMigrationOne) {
  // Runs the texts directly, which creates the tables but records nothing. Applying then starts
  // from version 1 and meets its first table.
  for (const Migration& migration : migrations()) db->executeScript(migration.sql);
  EXPECT_EQ(
      refusalOf(*db),
      "while executing migration 1: error returned from database: (code: 1) table block already exists");
  // The query succeeds with no rows, so the record table was created but the failed migration left
  // no row in it.
  EXPECT_TRUE(recordedVersions(*db).empty());
}

TEST_F(MigrationsTest, APartiallyAppliedRowIsRefusedByItsLowestVersion) {
  applyMigrations(*db);
  // Two rows are marked, and the message must name version 2 whatever order the rows are read in.
  db->execute("UPDATE _korvella_migrations SET success = FALSE WHERE version IN (4, 2)");
  EXPECT_EQ(refusalOf(*db),
            "migration 2 is partially applied; fix and remove row from `_korvella_migrations` table");
}

TEST_F(MigrationsTest, AFailingMigrationLeavesNothingOfItselfAndKeepsTheEarlierOnes) {
  std::vector<Migration> list = firstMigrations(1);
  // The first statement succeeds and the second fails, because migration 1 already made that
  // table. The table from the first statement must vanish with the rollback.
  list.push_back({2, "broken", "\nCREATE TABLE half_done (a);\nCREATE TABLE block (b);\n"});
  EXPECT_EQ(
      refusalOf(*db, list),
      "while executing migration 2: error returned from database: (code: 1) table block already exists");
  EXPECT_THAT(recordedVersions(*db), ElementsAre(1));
  EXPECT_TRUE(db->select("SELECT name FROM sqlite_master WHERE name = 'half_done'").empty());
  // The connection is usable again: no transaction was left open.
  applyMigrations(*db);
  // The real version 2 could take the place of the broken one because the failure left no record
  // for that number.
  EXPECT_THAT(recordedVersions(*db), ElementsAreArray({1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace korvella
