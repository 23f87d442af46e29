#pragma once
// CSV table files "csvs/<name>.csv"; the text format is csv_table.hpp's.

#include "core/files/data_folder.hpp"
#include "core/text/csv_parser.hpp"
#include "core/util/json.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvella {

struct CsvFile {
  std::string name;
  CsvRecord headers;
  std::vector<CsvRecord> rows;
};

// Never fails on content: broken quoting reads as the parser recovers it. Throws Error only when
// the file cannot be read.
CsvFile readCsvFile(const DataFolder& folder, const std::filesystem::path& path);
// Returns the path written.
std::filesystem::path writeCsvFile(const DataFolder& folder, std::string_view name, const CsvRecord& headers,
                                   const std::vector<CsvRecord>& rows);
// Removes the file when it exists; returns its path either way.
std::filesystem::path deleteCsvFile(const DataFolder& folder, std::string_view name);

Json toJson(const CsvFile& file);

}  // namespace korvella
