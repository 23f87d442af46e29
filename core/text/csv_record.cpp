/*
 * Writes a list of fields as one comma-separated record and reads it back through CsvParser.
 * Quoting is decided per field, and the extra characters a caller passes add to the fixed set, so
 * the same routine serves this record text and writers with stricter quoting.
 */
#include "core/text/csv_record.hpp"

namespace korvella {

bool csvFieldNeedsQuotes(std::string_view field, std::string_view extraQuoted) {
  if (field.empty()) return false;
  if (field.front() == ' ' || field.back() == ' ') return true;
  if (field.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  if (field.find("\xEF\xBB\xBF") != std::string_view::npos) return true;  // U+FEFF
  return !extraQuoted.empty() && field.find_first_of(extraQuoted) != std::string_view::npos;
}

void appendCsvField(std::string& out, std::string_view field, std::string_view extraQuoted) {
  if (!csvFieldNeedsQuotes(field, extraQuoted)) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string csvRecordToString(const CsvRecord& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    appendCsvField(out, fields[i]);
  }
  return out;
}

std::string headersToString(const CsvRecord& headers) { return csvRecordToString(headers); }

std::string rowToString(const CsvRecord& cells) { return csvRecordToString(cells); }

CsvRecord parseCsvRecord(std::string_view text) {
  CsvRecord fields;
  // With an empty line end, line breaks are ordinary characters. For "" next() returns false and
  // leaves fields empty, hence the ignored result.
  CsvParser(text, ',', "").next(fields);
  return fields;
}

}  // namespace korvella
