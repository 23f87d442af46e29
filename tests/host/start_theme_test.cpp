/*
 * Pins how the first paint gets its theme: readStoredTheme reads the setting from the database
 * file, startsDark weighs it against the system's preference, and startBackground and
 * themeAttributeScript turn the outcome into a colour and a script. Reading must never create or
 * change the file, and whatever cannot be read counts as no stored theme.
 */
#include "src/page/start_theme.hpp"

#include "tests/core/support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace korvella {
namespace {

namespace fs = std::filesystem;

class ReadStoredTheme : public ::testing::Test {
 protected:
  // Opens and closes its own connection, so no handle is left over when the code under test reads
  // the file. A failed ASSERT here leaves only this helper, not the test that called it.
  void run(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }

  test::TempFolder dir_;
  // Built from dir_, so it must stay declared after it. No file exists at this path until run()
  // makes one.
  fs::path database_ = dir_ / "korvella.db";
};

TEST_F(ReadStoredTheme, GivesTheStoredTextAndNothingForAnEmptyOrMissingRow) {
  struct Case {
    const char* rows;
    std::optional<std::string> theme;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"INSERT INTO app_settings VALUES ('chunk_size', '512');", std::nullopt},
      {"INSERT INTO app_settings VALUES ('theme', 'dark');", "dark"},
      {"INSERT INTO app_settings VALUES ('theme', 'light');", "light"},
      {"INSERT INTO app_settings VALUES ('theme', 'solarized');", "solarized"},
      {"INSERT INTO app_settings VALUES ('theme', '');", std::nullopt},
      {"INSERT INTO app_settings VALUES ('theme', NULL);", std::nullopt},
  };
  for (const auto& c : cases) {
    // The cases share one database file, so the table is dropped and made anew each time;
    // otherwise the second 'theme' row would break the primary key.
    run("DROP TABLE IF EXISTS app_settings; CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT);" +
        std::string(c.rows));
    EXPECT_EQ(readStoredTheme(database_), c.theme) << c.rows;
  }
}

TEST_F(ReadStoredTheme, ReadsAWalDatabaseThatAnotherConnectionHoldsOpen) {
  run("PRAGMA journal_mode=WAL; CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT);");
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(database_.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(writer, "INSERT INTO app_settings VALUES ('theme', 'dark')", nullptr, nullptr, nullptr),
      SQLITE_OK);
  // The writer is still open on purpose. Closing the last connection would move the row from the
  // write-ahead log into the main file, and a reader that ignores the log would pass.
  EXPECT_EQ(readStoredTheme(database_), "dark");
  sqlite3_close(writer);
}

TEST_F(ReadStoredTheme, LeavesAMissingOrBrokenFileAsItIs) {
  EXPECT_EQ(readStoredTheme(database_), std::nullopt);
  // SQLite creates a missing file on a plain open, so this fails if the reader opens with the
  // default flags.
  EXPECT_FALSE(fs::exists(database_));

  // Now a valid database exists, but without the settings table.
  run("CREATE TABLE other (x);");
  EXPECT_EQ(readStoredTheme(database_), std::nullopt);

  // 8192 equal bytes carry no SQLite header, so the file is no database.
  const std::string garbage(8192, '\x5a');
  std::ofstream(database_, std::ios::binary | std::ios::trunc) << garbage;
  EXPECT_EQ(readStoredTheme(database_), std::nullopt);
  std::ifstream in(database_, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
}

TEST(StartsDark, FollowsTheStoredThemeElseTheSystem) {
  struct Case {
    std::optional<std::string> stored;
    bool systemDark;
    bool dark;
  };
  // The system decides only when nothing is stored. "solarized" on a dark system starts light, and
  // "Dark" is not "dark": case counts.
  const Case cases[] = {
      {std::nullopt, false, false}, {std::nullopt, true, true}, {"dark", false, true},
      {"dark", true, true},         {"light", true, false},     {"Dark", false, false},
      {"solarized", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(startsDark(c.stored, c.systemDark), c.dark)
        << c.stored.value_or("(none)") << " " << c.systemDark;
  }
  EXPECT_EQ(startBackground(true).red, 29);
  EXPECT_EQ(startBackground(false).blue, 255);
}

TEST(ThemeAttributeScript, QuotesTheStoredTextAsAScriptString) {
  EXPECT_EQ(themeAttributeScript("dark"), R"(document.documentElement.setAttribute("data-theme", "dark");)");
  // The stored quotes and line break come out escaped, so the text stays inside the string literal
  // and the alert is never a statement of its own.
  EXPECT_EQ(themeAttributeScript("a\"); alert(1); (\"\n"),
            R"(document.documentElement.setAttribute("data-theme", "a\"); alert(1); (\"\n");)");
  // Bytes that are no UTF-8 give a replacement character, not a failure.
  EXPECT_EQ(themeAttributeScript("\xff"),
            "document.documentElement.setAttribute(\"data-theme\", \"\xEF\xBF\xBD\");");
}

}  // namespace
}  // namespace korvella
