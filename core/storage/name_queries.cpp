/*
 * Tests whether a name is free by counting its rows in each table of a name space, stopping at the
 * first table that has one.
 */
#include "core/storage/name_queries.hpp"

#include "core/storage/database.hpp"

#include <array>

namespace korvella {
namespace {

constexpr std::array<const char*, 5> kSharedNameTables = {"block", "tool", "response_format", "rag_space",
                                                          "csv"};

bool nameTaken(Database& database, const std::string& table, const std::string& name) {
  // SQL cannot bind a table name, so it is joined into the text; callers here pass fixed words.
  // COUNT always returns one row, so at(0) holds.
  Json rows =
      database.select("SELECT COUNT(*) as count FROM " + table + " WHERE name = $1", Json::array({name}));
  return rows.at(0)["count"].get<std::int64_t>() > 0;
}

}  // namespace

bool isNameAvailable(Database& database, const std::string& name) {
  for (const char* table : kSharedNameTables) {
    if (nameTaken(database, table, name)) return false;
  }
  return true;
}

bool isCompositionNameAvailable(Database& database, const std::string& name) {
  return !nameTaken(database, "composition", name);
}

}  // namespace korvella
