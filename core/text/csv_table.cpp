/*
 * Turns a table into CSV text and back. Both writers and the check in isSystemCsvText() build
 * records with appendFileRecord(), so a change to its quoting also changes which files are
 * recognised as written here. readCsvTable() settles the line end first, then the delimiter, and
 * only then parses the whole text.
 */
#include "core/text/csv_table.hpp"

#include "core/text/csv_record.hpp"

namespace korvella {
namespace {

// Besides the record rule: every detection candidate other than ",".
constexpr std::string_view kAlsoQuoted = "\t|;\x1e\x1f";

void appendFileRecord(std::string& out, const CsvRecord& fields, bool keepEmpty) {
  if ((fields.empty() && keepEmpty) || (fields.size() == 1 && fields[0].empty())) {
    out += "\"\"";
    return;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    appendCsvField(out, fields[i], kAlsoQuoted);
  }
}

}  // namespace

std::optional<std::string> writeCsvTable(const CsvRecord& headers, const std::vector<CsvRecord>& rows,
                                         std::size_t limit) {
  std::string out;
  if (headers.empty() && rows.empty()) return out;
  appendFileRecord(out, headers, !rows.empty());
  for (const auto& row : rows) {
    if (out.size() > limit) return std::nullopt;
    out += "\r\n";
    appendFileRecord(out, row, false);
  }
  if (out.size() > limit) return std::nullopt;
  return out;
}

std::string writeCsvTable(const CsvRecord& headers, const std::vector<CsvRecord>& rows) {
  // No string is longer than max_size(), so the limit is not exceeded and the result holds a
  // value.
  return *writeCsvTable(headers, rows, std::string().max_size());
}

bool isSystemCsvText(std::string_view text, std::string_view lineEnd) {
  CsvParser parser(text, ',', lineEnd);
  CsvRecord record;
  std::string_view source;
  std::string expected;
  for (int count = 0; count < 10 && parser.next(record, &source); ++count) {
    expected.clear();
    appendFileRecord(expected, record, false);
    // An unquoted line a;b parses here as one field, which the writer would put in quotes. The
    // texts differ, so readCsvTable() goes on to detect the delimiter.
    if (expected != source) return false;
  }
  // A text without records passes as well.
  return true;
}

CsvTable readCsvTable(std::string_view text) {
  std::string_view lineEnd = detectCsvLineEnd(text);
  char delimiter = isSystemCsvText(text, lineEnd) ? ',' : detectCsvDelimiter(text, lineEnd);
  std::vector<CsvRecord> records = parseCsv(text, delimiter, lineEnd);
  CsvTable table;
  if (records.empty()) return table;
  table.headers = std::move(records.front());
  table.rows.assign(std::make_move_iterator(records.begin() + 1), std::make_move_iterator(records.end()));
  return table;
}

}  // namespace korvella
