/*
 * Stores what a composition has selected from a RAG space or a CSV table, and the format chosen
 * for a table. Each setter first runs checkPair; the two list setters then pass their ids through
 * checkedIdList, delete the old selection of that pair and insert the new one from the same JSON
 * list. The checks must stay ahead of the delete, since a refusal after it would lose the stored
 * selection.
 */
#include "core/storage/selection_queries.hpp"

#include "core/storage/query_support.hpp"
#include "core/util/error.hpp"

#include <set>

namespace korvella {
namespace {

bool exists(Database& database, const std::string& sql, const Json& values) {
  return query::firstRow(database, sql, values).has_value();
}

// A selection is checked whole before the stored one is replaced: a dialog saving onto a
// composition, space, table, chunk or row that went meanwhile is refused and loses nothing.
void checkPair(Database& database, const std::string& compositionId, const char* table,
               const std::string& resourceId, const char* missing) {
  // Tested first, so when both sides are gone the error names the composition.
  if (!exists(database, "SELECT 1 FROM composition WHERE id = $1", Json::array({compositionId})))
    throw Error("Composition not found");
  // The table name is joined into the text because SQL cannot bind it; callers here pass only the
  // literals "rag_space" and "csv".
  if (!exists(database, std::string("SELECT 1 FROM ") + table + " WHERE id = $1", Json::array({resourceId})))
    throw Error(missing);
}

// The ids as one JSON list, for statements that take a whole list at once (a statement per id
// costs a commit each: seconds for a selection of 10,000 chunks). Refused when an id is listed
// twice or is not one of the resource's items (countSql counts the listed ids that are).
std::string checkedIdList(Database& database, const std::vector<std::string>& ids, const char* countSql,
                          const std::string& resourceId, const char* missing, const char* twice) {
  // A set drops repeats, so ids a, b, a give 2 against 3 and are refused. This has to precede the
  // count: IN counts a row once however often it is listed, and a repeat would be reported as
  // missing.
  if (std::set<std::string>(ids.begin(), ids.end()).size() != ids.size()) throw Error(twice);
  std::string list = Json(ids).dump();
  // An empty list needs no query, and the setters take it as a request to clear the selection.
  if (ids.empty()) return list;
  Json rows = database.select(countSql, Json::array({list, resourceId}));
  // Three listed ids of which one belongs to another space give n = 2, and the whole list is
  // refused.
  if (rows.at(0).at("n").get<std::size_t>() != ids.size()) throw Error(missing);
  return list;
}

}  // namespace

Json getCompositionRagSelections(Database& database, const std::string& compositionId,
                                 const std::string& ragSpaceId) {
  return database.select(
      "SELECT * FROM composition_rag_selection WHERE composition_id = $1 AND rag_space_id = $2 "
      "ORDER BY position ASC",
      Json::array({compositionId, ragSpaceId}));
}

void setCompositionRagSelections(Database& database, const std::string& compositionId,
                                 const std::string& ragSpaceId, const std::vector<std::string>& chunkIds) {
  checkPair(database, compositionId, "rag_space", ragSpaceId, "RAG space not found");
  // A chunk holds no space id of its own in this query, so the join through its document tells
  // which space it belongs to.
  const std::string ids = checkedIdList(
      database, chunkIds,
      "SELECT COUNT(*) AS n FROM rag_chunk JOIN rag_document ON rag_document.id = rag_chunk.document_id "
      "WHERE rag_chunk.id IN (SELECT value FROM json_each($1)) AND rag_document.space_id = $2",
      ragSpaceId, "Chunk not found", "Chunk listed twice");
  // Limited to the one pair, so the composition's selections from other spaces stay.
  database.execute("DELETE FROM composition_rag_selection WHERE composition_id = $1 AND rag_space_id = $2",
                   Json::array({compositionId, ragSpaceId}));
  if (chunkIds.empty()) return;
  // For an array, json_each gives each element's index from 0 as key, which becomes the position.
  // The list ["c7","c2"] stores c7 at 0 and c2 at 1, the order in which
  // getCompositionRagSelections returns them.
  database.execute(
      "INSERT INTO composition_rag_selection (composition_id, rag_space_id, chunk_id, position) "
      "SELECT $1, $2, value, key FROM json_each($3)",
      Json::array({compositionId, ragSpaceId, ids}));
}

// The statement sets no order, so callers must not rely on one.
Json getCompositionCsvSelections(Database& database, const std::string& compositionId,
                                 const std::string& csvId) {
  return database.select("SELECT * FROM composition_csv_selection WHERE composition_id = $1 AND csv_id = $2",
                         Json::array({compositionId, csvId}));
}

void setCompositionCsvSelections(Database& database, const std::string& compositionId,
                                 const std::string& csvId, const std::vector<std::string>& rowIds) {
  checkPair(database, compositionId, "csv", csvId, "CSV table not found");
  const std::string ids = checkedIdList(
      database, rowIds,
      "SELECT COUNT(*) AS n FROM csv_row WHERE id IN (SELECT value FROM json_each($1)) AND csv_id = $2",
      csvId, "Row not found", "Row listed twice");
  database.execute("DELETE FROM composition_csv_selection WHERE composition_id = $1 AND csv_id = $2",
                   Json::array({compositionId, csvId}));
  if (rowIds.empty()) return;
  // Only value is taken from json_each: unlike chunks, rows are stored without the position they
  // had in the list.
  database.execute(
      "INSERT INTO composition_csv_selection (composition_id, csv_id, row_id) SELECT $1, $2, value FROM "
      "json_each($3)",
      Json::array({compositionId, csvId, ids}));
}

std::optional<std::string> getCompositionCsvFormat(Database& database, const std::string& compositionId,
                                                   const std::string& csvId) {
  auto row = query::firstRow(
      database, "SELECT format FROM composition_csv_format WHERE composition_id = $1 AND csv_id = $2",
      Json::array({compositionId, csvId}));
  // No row means no format was stored for this pair; choosing a default is left to the caller.
  if (!row) return std::nullopt;
  return (*row)["format"].get<std::string>();
}

void setCompositionCsvFormat(Database& database, const std::string& compositionId, const std::string& csvId,
                             const std::string& format) {
  checkPair(database, compositionId, "csv", csvId, "CSV table not found");
  // One statement covers both cases: a first format is inserted, and a later one for the same pair
  // overwrites it through the conflict clause. That clause needs a unique key on the two id
  // columns.
  database.execute(
      "INSERT INTO composition_csv_format (composition_id, csv_id, format) VALUES ($1, $2, $3) "
      "ON CONFLICT(composition_id, csv_id) DO UPDATE SET format = $3",
      Json::array({compositionId, csvId, format}));
}

}  // namespace korvella
