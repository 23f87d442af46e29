/*
 * Reads and writes table tool with one SQL statement per function, each value bound as a parameter
 * and not pasted into the SQL. The reads of whole rows share one query, so they agree on content
 * and order and differ only in how they hand the rows over: as Json, as text or through a
 * callback. Ids and timestamps come from the caller, and no function opens a transaction.
 */
#include "core/storage/tool_queries.hpp"

#include "core/storage/query_support.hpp"

namespace korvella {

namespace {
// Newest first, by comparing created_at as stored; rows with equal values come in no set order.
constexpr const char* kToolList = "SELECT * FROM tool ORDER BY created_at DESC";
}  // namespace

Json getTools(Database& database) { return database.select(kToolList); }

std::string getToolsText(Database& database) { return database.selectJsonText(kToolList); }

void forEachToolRow(Database& database, const std::function<void(const RowView&)>& onRow) {
  database.forEachRow(kToolList, Json::array(), onRow);
}

void forEachToolIdAndName(Database& database, const std::function<void(const RowView&)>& onRow) {
  database.forEachRow("SELECT id, name FROM tool", Json::array(), onRow);
}

std::optional<Json> getToolById(Database& database, const std::string& id) {
  return query::firstRow(database, "SELECT * FROM tool WHERE id = $1", Json::array({id}));
}

std::optional<Json> getToolByName(Database& database, const std::string& name) {
  return query::firstRow(database, "SELECT * FROM tool WHERE name = $1", Json::array({name}));
}

void insertTool(Database& database, const std::string& id, const std::string& name,
                const std::string& description, const std::string& parameters, const std::string& createdAt,
                const std::string& updatedAt) {
  database.execute(
      "INSERT INTO tool (id, name, description, parameters, created_at, updated_at) "
      "VALUES ($1, $2, $3, $4, $5, $6)",
      Json::array({id, name, description, parameters, createdAt, updatedAt}));
}

// The name and created_at stay as they are. An id that matches no row changes nothing.
void updateToolFields(Database& database, const std::string& id, const std::string& description,
                      const std::string& parameters, const std::string& updatedAt) {
  database.execute("UPDATE tool SET description = $1, parameters = $2, updated_at = $3 WHERE id = $4",
                   Json::array({description, parameters, updatedAt, id}));
}

void deleteToolById(Database& database, const std::string& id) {
  database.execute("DELETE FROM tool WHERE id = $1", Json::array({id}));
}

void deleteToolByName(Database& database, const std::string& name) {
  database.execute("DELETE FROM tool WHERE name = $1", Json::array({name}));
}

}  // namespace korvella
