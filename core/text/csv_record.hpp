#pragma once
// The CSV record text: one list of texts as one CSV record, as the database keeps a table's
// headers and each row's cells. Fields are joined by "," and quoted (inner quotes doubled) when
// they hold ",", a double quote, "\r", "\n" or U+FEFF, or begin or end with a space; no line end.
// It is read back with "," as the delimiter, never a detected one, so a field holding ";" stays
// one field. The empty list and the empty text correspond.

#include "core/text/csv_parser.hpp"

#include <string>
#include <string_view>

namespace korvella {

// Whether the record rule quotes field; extraQuoted lists further characters that force quotes.
bool csvFieldNeedsQuotes(std::string_view field, std::string_view extraQuoted = {});
// Appends field to out, quoted when needed.
void appendCsvField(std::string& out, std::string_view field, std::string_view extraQuoted = {});

std::string csvRecordToString(const CsvRecord& fields);
std::string headersToString(const CsvRecord& headers);
std::string rowToString(const CsvRecord& cells);

// Reads a record text as one record with "," as the delimiter; "" gives the empty list.
CsvRecord parseCsvRecord(std::string_view text);

}  // namespace korvella
