#include "core/storage/selection_queries.hpp"

#include "core/storage/query_support.hpp"

namespace korvella {

Json getCompositionRagSelections(Database& database, const std::string& compositionId,
                                 const std::string& ragSpaceId) {
  return database.select(
      "SELECT * FROM composition_rag_selection WHERE composition_id = $1 AND rag_space_id = $2 "
      "ORDER BY position ASC",
      Json::array({compositionId, ragSpaceId}));
}

void setCompositionRagSelections(Database& database, const std::string& compositionId,
                                 const std::string& ragSpaceId, const std::vector<std::string>& chunkIds) {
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
  database.execute(
      "INSERT INTO composition_csv_format (composition_id, csv_id, format) VALUES ($1, $2, $3) "
      "ON CONFLICT(composition_id, csv_id) DO UPDATE SET format = $3",
      Json::array({compositionId, csvId, format}));
}

}  // namespace korvella
