/*
 * Stores the variables and tool links that belong to a composition, each addressed by the
 * composition's id. Both kinds offer a plain insert, an upsert and a delete of the whole set. The
 * upserts lean on the database's uniqueness of (composition_id, name) and (composition_id,
 * tool_id): without those constraints their ON CONFLICT clauses would be rejected.
 */
#include "core/storage/composition_child_queries.hpp"

#include "core/storage/query_support.hpp"

namespace korvella {

Json getVariables(Database& database, const std::string& compositionId) {
  return database.select("SELECT * FROM composition_variable WHERE composition_id = $1 ORDER BY name ASC",
                         Json::array({compositionId}));
}

void insertVariable(Database& database, const std::string& id, const std::string& compositionId,
                    const std::string& name, const std::string& value) {
  database.execute(
      "INSERT INTO composition_variable (id, composition_id, name, value) VALUES ($1, $2, $3, $4)",
      Json::array({id, compositionId, name, value}));
}

// $4 serves both branches, so the new value is stored whether the row is inserted or updated.
Json upsertVariable(Database& database, const std::string& id, const std::string& compositionId,
                    const std::string& name, const std::string& value) {
  database.execute(
      "INSERT INTO composition_variable (id, composition_id, name, value) VALUES ($1, $2, $3, $4) "
      "ON CONFLICT(composition_id, name) DO UPDATE SET value = $4",
      Json::array({id, compositionId, name, value}));
  // Read back by name, not by id: if "city" exists with id "a" and the call passes id "b", the row
  // still has id "a" and a search for "b" would find nothing.
  auto row =
      query::firstRow(database, "SELECT * FROM composition_variable WHERE composition_id = $1 AND name = $2",
                      Json::array({compositionId, name}));
  // JSON null stands for a row that could not be read back.
  return row ? *row : Json(nullptr);
}

void deleteVariablesByCompId(Database& database, const std::string& compositionId) {
  database.execute("DELETE FROM composition_variable WHERE composition_id = $1",
                   Json::array({compositionId}));
}

// Disabled links are included; readers must check enabled themselves.
Json getCompositionToolLinks(Database& database, const std::string& compositionId) {
  return database.select("SELECT * FROM composition_tool_link WHERE composition_id = $1",
                         Json::array({compositionId}));
}

void insertToolLink(Database& database, const std::string& compositionId, const std::string& toolId,
                    bool enabled) {
  database.execute("INSERT INTO composition_tool_link (composition_id, tool_id, enabled) VALUES ($1, $2, $3)",
                   Json::array({compositionId, toolId, enabled ? 1 : 0}));
}

// Enabling a link twice leaves one row, where insertToolLink would fail the second time.
void upsertToolLink(Database& database, const std::string& compositionId, const std::string& toolId,
                    bool enabled) {
  database.execute(
      "INSERT INTO composition_tool_link (composition_id, tool_id, enabled) VALUES ($1, $2, $3) "
      "ON CONFLICT(composition_id, tool_id) DO UPDATE SET enabled = $3",
      Json::array({compositionId, toolId, enabled ? 1 : 0}));
}

// Removes the links only; the tools they point to are left alone.
void deleteToolLinksByCompId(Database& database, const std::string& compositionId) {
  database.execute("DELETE FROM composition_tool_link WHERE composition_id = $1",
                   Json::array({compositionId}));
}

}  // namespace korvella
