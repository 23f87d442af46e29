#pragma once
// Row writers shared by start-up reconciliation and the watcher's handlers: a RAG document with
// its chunks, a composition's messages, variables and tool links as its file gives them, a CSV
// table's rows rewritten by position, and the composition settings of a file as row columns.
// Core loop only; the callers hold the transaction.

#include "core/files/composition_file.hpp"
#include "core/storage/composition_queries.hpp"
#include "core/text/csv_parser.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvella {

class Database;

using ToolIdsByName = std::map<std::string, std::string>;
ToolIdsByName toolIdsByName(Database& database);

// Inserts the document (new id, created_at now) and its chunks: chunkText at chunkSize when one
// is given, else the whole content as one chunk; is_chunked when more than one chunk results.
void syncInsertRagDoc(Database& database, const std::string& spaceId, const std::string& name,
                      const std::string& content, std::optional<std::int64_t> chunkSize);

// Inserts the file's messages (position = index), variables and the links of the tools that
// tools knows, all under new ids; links to unknown tools are dropped.
void insertCompositionChildren(Database& database, const std::string& compositionId,
                               const ParsedComposition& composition, const ToolIdsByName& tools);

// Inserts a CSV table read from its file (new ids, created_at = updated_at = now) with one row
// per data row.
void insertCsvFromFile(Database& database, const std::string& name, const CsvRecord& headers,
                       const std::vector<CsvRecord>& rows);

// Rewrites a table's rows by position: a row at a position that still exists keeps its id (and
// so its selections) and takes the new cells; new positions get new rows; rows beyond the new
// count are deleted with their selections.
void syncCsvRows(Database& database, const std::string& csvId, const std::vector<CsvRecord>& rows);

// An image row whose file now holds other bytes takes their digest and size (keeping its id, name
// and created_at); true when it changed. A stale digest would let the de-duplication of added
// images hand out this file for bytes it no longer holds.
bool refreshImageRow(Database& database, const Json& row, const std::string& bytes);

// The header's values as the columns take them: text columns get the value's text, number
// columns the number (a numeric text counts; anything else gives the column's default).
CompositionRowSettings rowSettingsFromFile(const CompositionSettings& settings);
// A variable's or a header scalar's value as text ("" for null).
std::string headerValueText(const Json& value);
// Whether a tools entry of the header enables its tool (JavaScript's truthiness).
bool headerFlag(const Json& value);

}  // namespace korvella
