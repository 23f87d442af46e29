#pragma once
// A composition's choices of RAG chunks and CSV rows, and how it writes each CSV table. No
// selection rows for a pair means every chunk or every row; no format row means "csv". None of
// these touches the composition's updated_at.

#include "core/util/json.hpp"

#include <optional>
#include <string>
#include <vector>

namespace korvella {

class Database;

Json getCompositionRagSelections(Database& database, const std::string& compositionId,
                                 const std::string& ragSpaceId);  // position ascending
// Deletes the pair's rows, then inserts one row per id with its list index as position, all in
// one statement. Refuses first, changing nothing, when the composition, the space or one of the
// chunks (of that space) is missing, or when a chunk is listed twice.
void setCompositionRagSelections(Database& database, const std::string& compositionId,
                                 const std::string& ragSpaceId, const std::vector<std::string>& chunkIds);

Json getCompositionCsvSelections(Database& database, const std::string& compositionId,
                                 const std::string& csvId);  // no defined order
// The same for CSV rows (refused for a missing composition, table or row of that table, or a row
// listed twice); the list order is not stored.
void setCompositionCsvSelections(Database& database, const std::string& compositionId,
                                 const std::string& csvId, const std::vector<std::string>& rowIds);

// "csv", "markdown" or "json" (any text the row holds), or nullopt when no row is stored.
std::optional<std::string> getCompositionCsvFormat(Database& database, const std::string& compositionId,
                                                   const std::string& csvId);
// Refused when the composition or the table is missing.
void setCompositionCsvFormat(Database& database, const std::string& compositionId, const std::string& csvId,
                             const std::string& format);

}  // namespace korvella
