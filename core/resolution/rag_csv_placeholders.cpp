// The text that a RAG space or a CSV table stands for in a message: what the composition has
// selected of it (everything when it has selected nothing), in the space's or table's own order.

#include "core/context/core_context.hpp"
#include "core/resolution/resolution.hpp"
#include "core/storage/queries.hpp"
#include "core/storage/settings.hpp"
#include "core/text/csv_record.hpp"
#include "core/text/csv_table.hpp"
#include "core/util/error.hpp"

#include <optional>
#include <set>
#include <string_view>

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

// A text that is dropped, and written no further, as soon as a piece would take it past its
// limit.
class BoundedText {
 public:
  explicit BoundedText(std::size_t limit) : limit_(limit) {}
  void append(std::string_view piece) {
    if (over_) return;
    if (piece.size() > limit_ - text_.size()) {
      over_ = true;
      text_ = std::string();
      return;
    }
    text_.append(piece);
  }
  bool over() const { return over_; }
  std::optional<std::string> take() {
    return over_ ? std::nullopt : std::optional<std::string>(std::move(text_));
  }

 private:
  std::size_t limit_;
  std::string text_;
  bool over_ = false;
};

std::string joined(const CsvRecord& cells, const char* rule) {
  std::string line = "| ";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += " | ";
    line += rule ? rule : cells[i];
  }
  return line + " |";
}

void markdownTable(BoundedText& out, const CsvRecord& headers, const std::vector<CsvRecord>& rows) {
  out.append(joined(headers, nullptr));
  out.append("\n");
  out.append(joined(headers, "---"));
  for (const auto& row : rows) {
    if (out.over()) return;
    out.append("\n");
    out.append(joined(row, nullptr));
  }
}

// One object per row, keyed by the headers, written as JSON.stringify(list, null, 2) writes
// them: a header that stands twice keeps its first place and the later column's value, as a
// JavaScript object does, and index-like keys come first. Written row by row, so that the
// bound stops it early.
void jsonTable(BoundedText& out, const CsvRecord& headers, const std::vector<CsvRecord>& rows) {
  Json columns = Json::object();
  for (std::size_t i = 0; i < headers.size(); ++i) columns[headers[i]] = i;
  const auto members = jsOrderedMembers(columns);
  std::string line;
  out.append("[");
  for (std::size_t r = 0; r < rows.size() && !out.over(); ++r) {
    line = r == 0 ? "\n  " : ",\n  ";
    if (members.empty()) line += "{}";
    for (std::size_t m = 0; m < members.size(); ++m) {
      line += m == 0 ? "{\n    " : ",\n    ";
      appendJsQuoted(line, members[m]->first);
      line += ": ";
      const auto column = members[m]->second.get<std::size_t>();
      appendJsQuoted(line, column < rows[r].size() ? rows[r][column] : std::string());
      if (m + 1 == members.size()) line += "\n  }";
    }
    out.append(line);
  }
  out.append("\n]");
}

}  // namespace

asio::awaitable<std::optional<std::string>> resolveRagSpace(CoreContext& core, const Json& space,
                                                            const std::string& compositionId,
                                                            std::size_t limit) {
  if (compositionId.empty()) throw Error(kNoCompositionForRag);
  const std::string separator =
      (co_await getSetting(core, "chunk_separator")).value_or(kDefaultChunkSeparator);
  Database& database = core.db();
  const std::string spaceId = space["id"].get<std::string>();
  auto selection = selectedIds(getCompositionRagSelections(database, compositionId, spaceId), "chunk_id");
  BoundedText text(limit);
  bool any = false;
  for (const Json& document : getRagDocuments(database, spaceId)) {
    for (const Json& chunk : getRagChunks(database, document["id"].get<std::string>())) {
      if (!allowed(selection, chunk["id"].get<std::string>())) continue;
      if (any) text.append(separator);
      text.append(chunk["content"].get_ref<const std::string&>());
      any = true;
    }
  }
  if (!any) text.append(kNoChunksAvailable);
  co_return text.take();
}

std::optional<std::string> resolveCsvTable(Database& database, const Json& table,
                                           const std::string& compositionId, std::size_t limit) {
  if (compositionId.empty()) throw Error(kNoCompositionForCsv);
  const std::string tableId = table["id"].get<std::string>();
  auto format = getCompositionCsvFormat(database, compositionId, tableId).value_or("csv");
  auto selection = selectedIds(getCompositionCsvSelections(database, compositionId, tableId), "row_id");
  std::vector<CsvRecord> rows;
  for (const Json& row : getCsvRows(database, tableId)) {
    if (allowed(selection, row["id"].get<std::string>()))
      rows.push_back(parseCsvRecord(row["cells"].get<std::string>()));
  }
  return renderCsvRows(parseCsvRecord(table["headers"].get<std::string>()), rows, format, limit);
}

std::optional<std::string> renderCsvRows(const CsvRecord& headers, const std::vector<CsvRecord>& rows,
                                         std::string_view format, std::size_t limit) {
  if (!rows.empty() && format != "markdown" && format != "json") return writeCsvTable(headers, rows, limit);
  BoundedText out(limit);
  if (rows.empty()) {
    out.append(kNoRowsAvailable);
  } else if (format == "markdown") {
    markdownTable(out, headers, rows);
  } else {
    jsonTable(out, headers, rows);
  }
  return out.take();
}

std::string renderCsvRows(const CsvRecord& headers, const std::vector<CsvRecord>& rows,
                          std::string_view format) {
  return *renderCsvRows(headers, rows, format, std::string().max_size());
}

}  // namespace korvella
