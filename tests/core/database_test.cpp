/*
 * Runs the SQLite wrapper against real files in a temporary folder and checks binding, reading
 * back, error texts, statement caching, locking and memory release. The fixture opens a database
 * and creates table t before each test body, so the tests start from the same empty table. Rows
 * come back as a JSON array of objects keyed by column name, and several tests send the same SQL
 * through two read paths with select as the reference. The tests on opening manage their own
 * folder, because what stands at the path before Database::open decides the result.
 */
#include "core/storage/database.hpp"

#include "core/util/error.hpp"
#include "tests/core/support/temp_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvella {
namespace {

using test::TempFolder;
using ::testing::ElementsAre;

class DatabaseTest : public ::testing::Test {
 protected:
  DatabaseTest() : db(Database::open(folder / "test.db")) {
    // The value column has no declared type, so SQLite converts nothing and keeps the storage
    // class of whatever is bound; the binding test relies on that. UNIQUE on name provides the
    // constraint failures.
    db->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE, value)");
  }
  Json pragma(const std::string& name) { return db->select("PRAGMA " + name)[0].begin().value(); }

  // Must stay declared before db: the constructor uses it to open the file, and members are
  // destroyed in reverse, so the connection closes before the folder goes.
  TempFolder folder;
  std::unique_ptr<Database> db;
};

TEST_F(DatabaseTest, BindsEachValueKindAndReadsItBackByColumnType) {
  // SQLite has no boolean type, so true and false are expected back as the integers 1 and 0.
  const Json values = Json::array({nullptr, "text", 42, -1.5, true, false, Json::binary({0, 1, 255})});
  for (std::size_t i = 0; i < values.size(); ++i) {
    db->execute("INSERT INTO t (id, value) VALUES ($1, $2)",
                Json::array({static_cast<std::int64_t>(i), values[i]}));
  }
  // typeof reports the storage class inside the database, which shows how a value was bound and
  // not merely how it was converted on the way back.
  Json rows = db->select("SELECT value, typeof(value) AS kind FROM t ORDER BY id");
  std::vector<std::string> kinds;
  for (const Json& row : rows) kinds.push_back(row["kind"]);
  EXPECT_THAT(kinds, ElementsAre("null", "text", "integer", "real", "integer", "integer", "blob"));
  EXPECT_TRUE(rows[0]["value"].is_null());
  EXPECT_EQ(rows[1]["value"], "text");
  EXPECT_TRUE(rows[2]["value"].is_number_integer());
  EXPECT_EQ(rows[2]["value"], 42);
  EXPECT_TRUE(rows[3]["value"].is_number_float());
  EXPECT_EQ(rows[3]["value"], -1.5);
  EXPECT_EQ(rows[4]["value"], 1);
  EXPECT_EQ(rows[5]["value"], 0);
  EXPECT_EQ(rows[6]["value"].get_binary(), std::vector<std::uint8_t>({0, 1, 255}));
}

TEST_F(DatabaseTest, RowsAreKeyedByTheNamesTheStatementGives) {
  db->execute("INSERT INTO t (id, name) VALUES (1, 'a')");
  // Comparing the dumped row as a whole also fails on an extra key, such as the expression MAX(id)
  // next to its alias.
  Json rows = db->select("SELECT MAX(id) as max_pos, name FROM t");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].dump(), R"({"max_pos":1,"name":"a"})");
}

TEST_F(DatabaseTest, RowViewsGiveWhatSelectGivesInItsOrder) {
  const Json values = Json::array({nullptr, "tëxt", 42, -1.5, Json::binary({0, 1, 255})});
  for (std::size_t i = 0; i < values.size(); ++i) {
    db->execute("INSERT INTO t (id, name, value) VALUES ($1, $2, $3)",
                Json::array({static_cast<std::int64_t>(i), "n" + std::to_string(i), values[i]}));
  }
  // The columns stand in another order than in the table, so value is 0, name is 1 and id is 2.
  // The filter drops id 0 and DESC leaves 4, 3, 2, 1.
  const std::string sql = "SELECT value, name, id FROM t WHERE id >= $1 ORDER BY id DESC";
  Json viewed = Json::array();
  std::vector<std::string> names;
  db->forEachRow(sql, Json::array({1}), [&](const RowView& row) {
    // A failed ASSERT inside the lambda only returns from the callback for this row; it does not
    // end the test.
    ASSERT_EQ(row.columnCount(), 3);
    EXPECT_EQ(row.column("id"), 2);
    EXPECT_EQ(row.column("missing"), -1);
    names.push_back(std::string(row.text(row.column("name"))) + ":" + std::to_string(row.integer(2)));
    EXPECT_EQ(row.value(0), row.object()["value"]);
    EXPECT_EQ(row.isNull(0), row.object()["value"].is_null());
    viewed.push_back(row.object());
  });
  EXPECT_EQ(viewed, db->select(sql, Json::array({1})));
  EXPECT_THAT(names, ElementsAre("n4:4", "n3:3", "n2:2", "n1:1"));
  EXPECT_THROW(db->forEachRow("SELECT nothing FROM t", Json::array(), [](const RowView&) {}), Error);
  // The statement has a $1 but gets no value, so it must throw instead of running with null.
  EXPECT_THROW(db->forEachRow(sql, Json::array(), [](const RowView&) {}), Error);
}

TEST_F(DatabaseTest, JsonTextOfRowsIsWhatTheWriterGivesForTheRows) {
  // Values where JSON writers tend to differ: quotes, control bytes, invalid UTF-8, an empty
  // string, -(2^53 + 1), which no double holds exactly, 2^53 - 1, and numbers around JavaScript's
  // switch to exponents.
  const Json values = Json::array({nullptr, "q\"b\\n\n\x01\x1f\x7f é \xFF\xC3", "", 42, -9007199254740993LL,
                                   9007199254740991LL, 0.1, 1e21, -0.0, 1.5e-7, Json::binary({0, 1})});
  for (std::size_t i = 0; i < values.size(); ++i) {
    db->execute("INSERT INTO t (id, name, value) VALUES ($1, $2, $3)",
                Json::array({static_cast<std::int64_t>(i), "n" + std::to_string(i), values[i]}));
  }
  for (const char* sql :
       {"SELECT * FROM t ORDER BY id", "SELECT value, id FROM t WHERE id > $1",
        "SELECT * FROM t WHERE id > 100",
        // names a row object orders or merges otherwise
        "SELECT id AS \"1\", name, value AS \"0\" FROM t", "SELECT id, name, value AS id FROM t"}) {
    // Values are passed only where the text has a $1, since a wrong count is refused. Of the ids 0
    // to 10, id > 3 leaves seven rows.
    Json bound = std::string(sql).find("$1") != std::string::npos ? Json::array({3}) : Json::array();
    EXPECT_EQ(db->selectJsonText(sql, bound), stringifyJs(db->select(sql, bound))) << sql;
  }
  EXPECT_EQ(db->selectJsonText("SELECT * FROM t WHERE id < 0"), "[]");
  EXPECT_THROW(db->selectJsonText("SELECT nothing FROM t"), Error);
}

TEST_F(DatabaseTest, ParametersTakeTheValueOfTheirNumberInAnyOrderAndRepeated) {
  // Two values fill three places: $2 puts 7 into both id and value, $1 puts "n" into name.
  db->execute("INSERT INTO t (id, name, value) VALUES ($2, $1, $2)", Json::array({"n", 7}));
  EXPECT_EQ(db->select("SELECT * FROM t").dump(), R"([{"id":7,"name":"n","value":7}])");
}

TEST_F(DatabaseTest, AValueCountThatDoesNotMatchIsRefusedBeforeRunning) {
  EXPECT_THROW(db->execute("INSERT INTO t (id) VALUES ($1)", Json::array()), Error);
  EXPECT_THROW(db->execute("INSERT INTO t (id) VALUES ($1)", Json::array({1, 2})), Error);
  // The count is right here, but a JSON object is no bindable value.
  EXPECT_THROW(db->execute("INSERT INTO t (id) VALUES ($1)", Json::array({Json::object()})), Error);
  EXPECT_EQ(db->select("SELECT * FROM t").size(), 0u);
}

TEST_F(DatabaseTest, RefusalsCarryTheExtendedCodeAndSqliteMessage) {
  db->execute("INSERT INTO t (name) VALUES ('a')");
  struct Case {
    std::string sql;
    std::string message;
  };
  // 2067 is SQLite's extended code for a unique violation: the basic constraint code 19 plus 8 *
  // 256.
  const std::vector<Case> cases = {
      {"INSERT INTO t (name) VALUES ('a')",
       "error returned from database: (code: 2067) UNIQUE constraint failed: t.name"},
      {"SELECT * FROM missing", "error returned from database: (code: 1) no such table: missing"},
      {"SELEC 1", "error returned from database: (code: 1) near \"SELEC\": syntax error"},
  };
  for (const Case& c : cases) {
    try {
      db->execute(c.sql);
      // Reached only when nothing was thrown; without it a statement that wrongly succeeds would
      // pass unnoticed.
      ADD_FAILURE() << c.sql;
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  // A statement that failed is reset and runs again from its cache.
  db->execute("INSERT INTO t (name) VALUES ($1)", Json::array({"b"}));
  // The same text runs three times: "b" goes in, "b" again fails, "c" must still go in. With the
  // first "a" that makes three rows.
  EXPECT_THROW(db->execute("INSERT INTO t (name) VALUES ($1)", Json::array({"b"})), Error);
  db->execute("INSERT INTO t (name) VALUES ($1)", Json::array({"c"}));
  EXPECT_EQ(db->select("SELECT COUNT(*) AS n FROM t")[0]["n"], 3);
}

TEST_F(DatabaseTest, OneStatementPerCall) {
  EXPECT_THROW(db->execute("INSERT INTO t (name) VALUES ('x'); DELETE FROM t"), Error);
  // The leading INSERT must not have run either: the text is refused as a whole.
  EXPECT_EQ(db->select("SELECT * FROM t").size(), 0u);
  EXPECT_EQ(db->select("   ").size(), 0u);
}

TEST_F(DatabaseTest, ExecuteReportsChangesAndDropsRows) {
  ExecuteResult inserted = db->execute("INSERT INTO t (id, name) VALUES (5, 'a')");
  EXPECT_EQ(inserted.rowsAffected, 1);
  EXPECT_EQ(inserted.lastInsertId, 5);
  db->execute("PRAGMA busy_timeout = 3000");  // yields a row, which execute ignores
  EXPECT_EQ(pragma("busy_timeout"), 3000);
}

TEST_F(DatabaseTest, NewFileUsesWalForeignKeysAndAFiveSecondBusyTimeout) {
  EXPECT_EQ(pragma("journal_mode"), "wal");
  // SQLite keeps this setting per connection, so it has to be set at each open and cannot be read
  // from the file.
  EXPECT_EQ(pragma("foreign_keys"), 1);
  EXPECT_EQ(pragma("busy_timeout"), 5000);
}

TEST(DatabaseOpen, AnExistingFileKeepsItsJournalMode) {
  TempFolder folder;
  {
    // The inner scope closes the first connection, so the second open meets a finished file that
    // already holds a table.
    auto db = Database::open(folder / "old.db");
    db->execute("PRAGMA journal_mode = DELETE");
    db->execute("CREATE TABLE x (a)");
  }
  auto db = Database::open(folder / "old.db");
  EXPECT_EQ(db->select("PRAGMA journal_mode")[0]["journal_mode"], "delete");
  EXPECT_EQ(db->select("PRAGMA foreign_keys")[0]["foreign_keys"], 1);
}

TEST(DatabaseOpen, AFolderInsteadOfAFileIsRefused) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "dir.db");
  EXPECT_THROW(Database::open(folder / "dir.db"), Error);
}

TEST_F(DatabaseTest, ALockedDatabaseFailsWithCodeFive) {
  auto other = Database::open(folder / "test.db");
  // IMMEDIATE takes the write lock at once, without waiting for a first write.
  other->execute("BEGIN IMMEDIATE");
  // Shortens the wait from the default 5000 ms to 20 ms, so that the refusal comes quickly.
  db->execute("PRAGMA busy_timeout = 20");
  try {
    db->execute("INSERT INTO t (name) VALUES ('x')");
    ADD_FAILURE() << "insert went through a held write lock";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "error returned from database: (code: 5) database is locked");
  }
  other->execute("ROLLBACK");
}

TEST_F(DatabaseTest, TheStatementCacheStaysBounded) {
  // Each number makes a different SQL text and so a statement of its own; 250 must stay above
  // kStatementCacheSize for the check below to hold.
  for (int i = 0; i < 250; ++i) db->select("SELECT " + std::to_string(i) + " AS n");
  EXPECT_EQ(db->cachedStatementCount(), Database::kStatementCacheSize);
  // The oldest went first; the newest still answers.
  EXPECT_EQ(db->select("SELECT 249 AS n")[0]["n"], 249);
  EXPECT_EQ(db->select("SELECT 0 AS n")[0]["n"], 0);
}

TEST_F(DatabaseTest, ReleasedCachePagesAreReadAgainFromTheFile) {
  db->execute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
      "INSERT INTO t (id, value) SELECT i, printf('%0200d', i) FROM n");
  // The sum visits each row, which brings the pages into the cache and gives the reference: 2000
  // rows of 200 characters, 400000 in all.
  const Json before = db->select("SELECT count(*) AS rows, sum(length(value)) AS bytes FROM t");
  const std::size_t held = db->cacheBytes();
  ASSERT_GT(held, 400u * 1024);

  db->releaseMemory();
  // Falling below a quarter proves that pages were really dropped; the query after it must then
  // fetch them again.
  EXPECT_LT(db->cacheBytes(), held / 4);
  EXPECT_EQ(db->select("SELECT count(*) AS rows, sum(length(value)) AS bytes FROM t"), before);
}

TEST_F(DatabaseTest, ScriptsRunSeveralStatementsAndReportFailures) {
  db->executeScript("CREATE TABLE a (x); CREATE TABLE b (y);");
  EXPECT_EQ(db->select("SELECT COUNT(*) AS n FROM sqlite_master WHERE name IN ('a', 'b')")[0]["n"], 2);
  try {
    // Table a is left from the first script, so this one has to fail.
    db->executeScript("CREATE TABLE a (x);");
    ADD_FAILURE();
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "error returned from database: (code: 1) table a already exists");
  }
}

}  // namespace
}  // namespace korvella
