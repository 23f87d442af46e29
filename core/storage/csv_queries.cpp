/*
 * Stores CSV tables in two parts: a csv row with name and headers, and csv_row rows with position
 * and cells. Headers and cells are texts that pass through unparsed in both directions. Row
 * changes do not touch the csv's updated_at, so a caller that wants it current must also call
 * updateCsv. Lists of csvs go by creation time, the rows within one by position.
 */
#include "core/storage/csv_queries.hpp"

#include "core/storage/database.hpp"
#include "core/storage/query_support.hpp"
#include "core/util/json.hpp"

namespace korvella {

namespace {
// Editing a csv does not move it in this list, as updateCsv leaves created_at alone.
constexpr const char* kCsvList = "SELECT * FROM csv ORDER BY created_at DESC";
}  // namespace

Json getCsvs(Database& database) { return database.select(kCsvList); }

std::string getCsvsText(Database& database) { return database.selectJsonText(kCsvList); }

void forEachCsvRow(Database& database, const std::function<void(const RowView&)>& onRow) {
  database.forEachRow(kCsvList, Json::array(), onRow);
}

void forEachCsvIdAndName(Database& database, const std::function<void(const RowView&)>& onRow) {
  database.forEachRow("SELECT id, name FROM csv", Json::array(), onRow);
}

std::optional<Json> getCsvById(Database& database, const std::string& id) {
  return query::firstRow(database, "SELECT * FROM csv WHERE id = $1", Json::array({id}));
}

std::optional<Json> getCsvByName(Database& database, const std::string& name) {
  return query::firstRow(database, "SELECT * FROM csv WHERE name = $1", Json::array({name}));
}

void insertCsv(Database& database, const std::string& id, const std::string& name, const std::string& headers,
               const std::string& createdAt, const std::string& updatedAt) {
  database.execute("INSERT INTO csv (id, name, headers, created_at, updated_at) VALUES ($1, $2, $3, $4, $5)",
                   Json::array({id, name, headers, createdAt, updatedAt}));
}

void updateCsv(Database& database, const std::string& id, const std::string& headers,
               const std::string& updatedAt) {
  database.execute("UPDATE csv SET headers = $1, updated_at = $2 WHERE id = $3",
                   Json::array({headers, updatedAt, id}));
}

void deleteCsvById(Database& database, const std::string& id) {
  database.execute("DELETE FROM csv WHERE id = $1", Json::array({id}));
}

void deleteCsvByName(Database& database, const std::string& name) {
  database.execute("DELETE FROM csv WHERE name = $1", Json::array({name}));
}

Json getCsvRows(Database& database, const std::string& csvId) {
  return database.select("SELECT * FROM csv_row WHERE csv_id = $1 ORDER BY position ASC",
                         Json::array({csvId}));
}

// Leaves out csv_id, which the caller already knows. The column order is relied on by index: id is
// 0, position 1 and cells 2, so getCsvRowCells must follow any change to it.
void forEachRowOfCsv(Database& database, const std::string& csvId,
                     const std::function<void(const RowView&)>& onRow) {
  database.forEachRow("SELECT id, position, cells FROM csv_row WHERE csv_id = $1 ORDER BY position ASC",
                      Json::array({csvId}), onRow);
}

// Writes the JSON text directly, without building Json values, as [id, cells] pairs in position
// order. A row "a" with cells ["x"] gives [["a","[\"x\"]"]]: cells stay a quoted string, which the
// reader has to parse a second time.
std::string getCsvRowCells(Database& database, const std::string& csvId) {
  std::string out = "[";
  forEachRowOfCsv(database, csvId, [&](const RowView& row) {
    // A length above 1 means that a pair already follows the opening bracket, so the first pair
    // gets no comma. Without rows the result is [].
    if (out.size() > 1) out += ',';
    out += '[';
    // Quoting also escapes, so quotes inside the text cannot end the string early.
    appendJsQuoted(out, row.text(0));
    out += ',';
    appendJsQuoted(out, row.text(2));
    out += ']';
  });
  out += ']';
  return out;
}

// The position is stored as given, with no renumbering of other rows.
void insertCsvRow(Database& database, const std::string& id, const std::string& csvId, std::int64_t position,
                  const std::string& cells) {
  database.execute("INSERT INTO csv_row (id, csv_id, position, cells) VALUES ($1, $2, $3, $4)",
                   Json::array({id, csvId, position, cells}));
}

// Empties the table but keeps the csv itself with its name and headers.
void deleteCsvRows(Database& database, const std::string& csvId) {
  database.execute("DELETE FROM csv_row WHERE csv_id = $1", Json::array({csvId}));
}

// Finds the row by its own id and cannot move it to another csv.
void updateCsvRow(Database& database, const std::string& id, std::int64_t position,
                  const std::string& cells) {
  database.execute("UPDATE csv_row SET position = $1, cells = $2 WHERE id = $3",
                   Json::array({position, cells, id}));
}

// The remaining rows keep their positions, so a gap may stay; reading by position order is not
// disturbed by it.
void deleteCsvRowById(Database& database, const std::string& id) {
  database.execute("DELETE FROM csv_row WHERE id = $1", Json::array({id}));
}

}  // namespace korvella
