/*
 * Works out the look of the window's start: the theme is read from the settings database, combined
 * with the system's preference into dark or light, and mapped to a background colour. The same
 * text can be turned into a script for the page. A database problem yields no theme rather than an
 * error.
 */
#include "src/page/start_theme.hpp"

#include <sqlite3.h>
#include <nlohmann/json.hpp>

namespace korvella {

std::optional<std::string> readStoredTheme(const std::filesystem::path& database) {
  sqlite3* connection = nullptr;
  // Read-only: never creates the file, and leaves a broken one as it is.
  int status = sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr);
  std::optional<std::string> theme;
  sqlite3_stmt* statement = nullptr;
  if (status == SQLITE_OK) {
    // A lock held by another connection is waited for up to 200 ms; after that the read gives no
    // theme.
    sqlite3_busy_timeout(connection, 200);
    status = sqlite3_prepare_v2(connection, "SELECT value FROM app_settings WHERE key = 'theme'", -1,
                                &statement, nullptr);
  }
  if (status == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW &&
      sqlite3_column_type(statement, 0) == SQLITE_TEXT) {
    // The text belongs to the statement, so it is copied before the finalize below.
    std::string value(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                      static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
    if (!value.empty()) theme = std::move(value);
  }
  // Both calls accept null, so every failure path ends here; the statement goes first because an
  // open one keeps the connection from closing.
  sqlite3_finalize(statement);
  sqlite3_close(connection);
  return theme;
}

bool startsDark(const std::optional<std::string>& storedTheme, bool systemPrefersDark) {
  return storedTheme ? *storedTheme == "dark" : systemPrefersDark;
}

config::BackgroundColour startBackground(bool dark) {
  return dark ? config::kDarkBackground : config::kLightBackground;
}

std::string themeAttributeScript(const std::string& theme) {
  // Dumping as JSON quotes and escapes the text, so a"b becomes "a\"b" and stays one string
  // literal; invalid UTF-8 is replaced instead of throwing.
  return "document.documentElement.setAttribute(\"data-theme\", " +
         nlohmann::json(theme).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
}

}  // namespace korvella
