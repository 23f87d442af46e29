#include "core/storage/selection_queries.hpp"

#include "core/storage/query_support.hpp"
#include "core/util/error.hpp"

namespace korvella {
namespace {

bool exists(Database& database, const std::string& sql, const Json& values) {
  return query::firstRow(database, sql, values).has_value();
}

// A selection is checked whole before the stored one is replaced: a dialog saving onto a
// composition, space, table, chunk or row that went meanwhile is refused and loses nothing.
void checkPair(Database& database, const std::string& compositionId, const char* table,
               const std::string& resourceId, const char* missing) {
  if (!exists(database, "SELECT 1 FROM composition WHERE id = $1", Json::array({compositionId})))
    throw Error("Composition not found");
  if (!exists(database, std::string("SELECT 1 FROM ") + table + " WHERE id = $1", Json::array({resourceId})))
    throw Error(missing);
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
  for (const std::string& chunkId : chunkIds) {
    if (!exists(database,
                "SELECT 1 FROM rag_chunk JOIN rag_document ON rag_document.id = rag_chunk.document_id "
                "WHERE rag_chunk.id = $1 AND rag_document.space_id = $2",
                Json::array({chunkId, ragSpaceId})))
      throw Error("Chunk not found");
  }
  database.execute("DELETE FROM composition_rag_selection WHERE composition_id = $1 AND rag_space_id = $2",
                   Json::array({compositionId, ragSpaceId}));
  for (std::size_t position = 0; position < chunkIds.size(); ++position) {
    database.execute(
        "INSERT INTO composition_rag_selection (composition_id, rag_space_id, chunk_id, position) "
        "VALUES ($1, $2, $3, $4)",
        Json::array({compositionId, ragSpaceId, chunkIds[position], static_cast<std::int64_t>(position)}));
  }
}

Json getCompositionCsvSelections(Database& database, const std::string& compositionId,
                                 const std::string& csvId) {
  return database.select("SELECT * FROM composition_csv_selection WHERE composition_id = $1 AND csv_id = $2",
                         Json::array({compositionId, csvId}));
}

void setCompositionCsvSelections(Database& database, const std::string& compositionId,
                                 const std::string& csvId, const std::vector<std::string>& rowIds) {
  checkPair(database, compositionId, "csv", csvId, "CSV table not found");
  for (const std::string& rowId : rowIds) {
    if (!exists(database, "SELECT 1 FROM csv_row WHERE id = $1 AND csv_id = $2", Json::array({rowId, csvId})))
      throw Error("Row not found");
  }
  database.execute("DELETE FROM composition_csv_selection WHERE composition_id = $1 AND csv_id = $2",
                   Json::array({compositionId, csvId}));
  for (const std::string& rowId : rowIds) {
    database.execute(
        "INSERT INTO composition_csv_selection (composition_id, csv_id, row_id) VALUES ($1, $2, $3)",
        Json::array({compositionId, csvId, rowId}));
  }
}

std::optional<std::string> getCompositionCsvFormat(Database& database, const std::string& compositionId,
                                                   const std::string& csvId) {
  auto row = query::firstRow(
      database, "SELECT format FROM composition_csv_format WHERE composition_id = $1 AND csv_id = $2",
      Json::array({compositionId, csvId}));
  if (!row) return std::nullopt;
  return (*row)["format"].get<std::string>();
}

void setCompositionCsvFormat(Database& database, const std::string& compositionId, const std::string& csvId,
                             const std::string& format) {
  checkPair(database, compositionId, "csv", csvId, "CSV table not found");
  database.execute(
      "INSERT INTO composition_csv_format (composition_id, csv_id, format) VALUES ($1, $2, $3) "
      "ON CONFLICT(composition_id, csv_id) DO UPDATE SET format = $3",
      Json::array({compositionId, csvId, format}));
}

}  // namespace korvella
