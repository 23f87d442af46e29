// The text that a RAG space or a CSV table stands for in a message: what the composition has
// selected of it (everything when it has selected nothing), in the space's or table's own order.

#include "core/context/core_context.hpp"
#include "core/resolution/resolution.hpp"
#include "core/storage/queries.hpp"
#include "core/storage/settings.hpp"
#include "core/text/csv_record.hpp"
#include "core/text/csv_table.hpp"
#include "core/util/error.hpp"

#include <set>

namespace korvella {
namespace {

// The ids a selection names in the given column; empty means every one is allowed.
std::set<std::string> selectedIds(const Json& selectionRows, const char* column) {
  std::set<std::string> ids;
  for (const Json& row : selectionRows) ids.insert(row[column].get<std::string>());
  return ids;
}

bool allowed(const std::set<std::string>& selection, const std::string& id) {
  return selection.empty() || selection.count(id) != 0;
}

std::string joined(const CsvRecord& cells, const char* rule) {
  std::string line = "| ";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += " | ";
    line += rule ? rule : cells[i];
  }
  return line + " |";
}

std::string markdownTable(const CsvRecord& headers, const std::vector<CsvRecord>& rows) {
  std::string text = joined(headers, nullptr) + "\n" + joined(headers, "---");
  for (const auto& row : rows) text += "\n" + joined(row, nullptr);
  return text;
}

// One object per row, keyed by the headers; a header that stands twice keeps its first place and
// the later column's value, as a JavaScript object does.
std::string jsonTable(const CsvRecord& headers, const std::vector<CsvRecord>& rows) {
  Json list = Json::array();
  for (const auto& row : rows) {
    Json object = Json::object();
    for (std::size_t i = 0; i < headers.size(); ++i) object[headers[i]] = i < row.size() ? row[i] : "";
    list.push_back(std::move(object));
  }
  return stringifyJs(list, 2);
}

}  // namespace

asio::awaitable<std::string> resolveRagSpace(CoreContext& core, const Json& space,
                                             const std::string& compositionId) {
  if (compositionId.empty()) throw Error(kNoCompositionForRag);
  auto separator = co_await getSetting(core, "chunk_separator");
  Database& database = core.db();
  const std::string spaceId = space["id"].get<std::string>();
  auto selection = selectedIds(getCompositionRagSelections(database, compositionId, spaceId), "chunk_id");
  std::string text;
  bool any = false;
  for (const Json& document : getRagDocuments(database, spaceId)) {
    for (const Json& chunk : getRagChunks(database, document["id"].get<std::string>())) {
      if (!allowed(selection, chunk["id"].get<std::string>())) continue;
      if (any) text += separator.value_or(kDefaultChunkSeparator);
      text += chunk["content"].get<std::string>();
      any = true;
    }
  }
  co_return any ? text : kNoChunksAvailable;
}

std::string resolveCsvTable(Database& database, const Json& table, const std::string& compositionId) {
  if (compositionId.empty()) throw Error(kNoCompositionForCsv);
  const std::string tableId = table["id"].get<std::string>();
  auto format = getCompositionCsvFormat(database, compositionId, tableId).value_or("csv");
  auto selection = selectedIds(getCompositionCsvSelections(database, compositionId, tableId), "row_id");
  std::vector<CsvRecord> rows;
  for (const Json& row : getCsvRows(database, tableId)) {
    if (allowed(selection, row["id"].get<std::string>()))
      rows.push_back(parseCsvRecord(row["cells"].get<std::string>()));
  }
  return renderCsvRows(parseCsvRecord(table["headers"].get<std::string>()), rows, format);
}

std::string renderCsvRows(const CsvRecord& headers, const std::vector<CsvRecord>& rows,
                          std::string_view format) {
  if (rows.empty()) return kNoRowsAvailable;
  if (format == "markdown") return markdownTable(headers, rows);
  if (format == "json") return jsonTable(headers, rows);
  return writeCsvTable(headers, rows);
}

}  // namespace korvella
