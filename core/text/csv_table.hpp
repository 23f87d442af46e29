#pragma once
// The text of a CSV table file: the header record, then one record per row, fields separated by
// ",", records by "\r\n", no line end after the last. Read back with the line end and the
// delimiter detected, so files from other programs (separated by ";", tabs and the like) read
// as meant.
//
// Detection must not mistake a file this system wrote for one with another delimiter (a
// one-column table whose cells hold ";" would split into columns). So the writer also quotes
// every field holding a candidate delimiter (tab, "|", ";", U+001E, U+001F): such a file is
// plain CSV to any other program and reads the same there. And the reader takes "," without
// detection when the first ten records are exactly as this writer writes them, which a file
// separated by anything else cannot be (its delimiters would stand unquoted).
//
// Two more cases where the plain rule would lose data: a record of one empty field is written
// as "" instead of an empty line (which readers skip), and so is an empty header record when
// rows follow (the first row would otherwise become the headers). A row with no fields at all
// is written as an empty line and so does not come back.

#include "core/text/csv_parser.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvella {

struct CsvTable {
  CsvRecord headers;
  std::vector<CsvRecord> rows;
};

std::string writeCsvTable(const CsvRecord& headers, const std::vector<CsvRecord>& rows);
// The same text, or nullopt once it is longer than limit (it stops within a record of it).
std::optional<std::string> writeCsvTable(const CsvRecord& headers, const std::vector<CsvRecord>& rows,
                                         std::size_t limit);
// Headers are the first record (empty when there is none), rows the others.
CsvTable readCsvTable(std::string_view text);
// Whether the first ten records of text are exactly as writeCsvTable writes them.
bool isSystemCsvText(std::string_view text, std::string_view lineEnd);

}  // namespace korvella
