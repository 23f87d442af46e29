/*
 * Reads and writes the response formats, one statement per function. The full list can be had as
 * Json, as JSON text or row by row through a callback, all three from one SQL text.
 */
#include "core/storage/response_format_queries.hpp"

#include "core/storage/query_support.hpp"

namespace korvella {

namespace {
// Changing the columns or the order here changes all three list readers, including callbacks that
// read columns by index.
constexpr const char* kResponseFormatList = "SELECT * FROM response_format ORDER BY created_at DESC";
}  // namespace

Json getResponseFormats(Database& database) { return database.select(kResponseFormatList); }

std::string getResponseFormatsText(Database& database) {
  return database.selectJsonText(kResponseFormatList);
}

void forEachResponseFormatRow(Database& database, const std::function<void(const RowView&)>& onRow) {
  // The empty array is the list of bound values: the statement has no parameters.
  database.forEachRow(kResponseFormatList, Json::array(), onRow);
}

void forEachResponseFormatIdAndName(Database& database, const std::function<void(const RowView&)>& onRow) {
  // The order of the two columns is part of the contract, as callbacks read them by index. Naming
  // them also keeps the content column out of the read.
  database.forEachRow("SELECT id, name FROM response_format", Json::array(), onRow);
}

std::optional<Json> getResponseFormatById(Database& database, const std::string& id) {
  return query::firstRow(database, "SELECT * FROM response_format WHERE id = $1", Json::array({id}));
}

std::optional<Json> getResponseFormatByName(Database& database, const std::string& name) {
  return query::firstRow(database, "SELECT * FROM response_format WHERE name = $1", Json::array({name}));
}

void insertResponseFormat(Database& database, const std::string& id, const std::string& name,
                          const std::string& content, const std::string& createdAt,
                          const std::string& updatedAt) {
  database.execute(
      "INSERT INTO response_format (id, name, content, created_at, updated_at) VALUES ($1, $2, $3, $4, $5)",
      Json::array({id, name, content, createdAt, updatedAt}));
}

// Name and created_at stay as they are, so an edited format keeps its place in the list. An
// unknown id changes nothing and raises no error.
void updateResponseFormatContent(Database& database, const std::string& id, const std::string& content,
                                 const std::string& updatedAt) {
  // The id is bound last, as $3, although it is the first argument after the database.
  database.execute("UPDATE response_format SET content = $1, updated_at = $2 WHERE id = $3",
                   Json::array({content, updatedAt, id}));
}

void deleteResponseFormatById(Database& database, const std::string& id) {
  database.execute("DELETE FROM response_format WHERE id = $1", Json::array({id}));
}

void deleteResponseFormatByName(Database& database, const std::string& name) {
  database.execute("DELETE FROM response_format WHERE name = $1", Json::array({name}));
}

}  // namespace korvella
