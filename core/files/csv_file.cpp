/*
 * Reads, writes and deletes CSV tables under the data folder and gives them as JSON. Paths for
 * writing and deleting are built from the name, and file access goes through the DataFolder, which
 * repeats the inside check before it touches the disk.
 */
#include "core/files/csv_file.hpp"

#include "core/text/csv_table.hpp"

namespace korvella {
namespace fs = std::filesystem;

CsvFile readCsvFile(const DataFolder& folder, const fs::path& path) {
  // The text arrives without a byte order mark and as valid UTF-8, so neither can spoil the first
  // header.
  CsvTable table = readCsvTable(folder.readText(path));
  return CsvFile{fileNameToResourceName(path.filename().string(), ".csv"), std::move(table.headers),
                 std::move(table.rows)};
}

fs::path writeCsvFile(const DataFolder& folder, std::string_view name, const CsvRecord& headers,
                      const std::vector<CsvRecord>& rows) {
  fs::path path = folder.resourcePath(ResourceKind::Csv, name, ".csv");
  folder.writeFile(path, writeCsvTable(headers, rows));
  return path;
}

fs::path deleteCsvFile(const DataFolder& folder, std::string_view name) {
  fs::path path = folder.resourcePath(ResourceKind::Csv, name, ".csv");
  folder.removeFileIfExists(path);
  return path;
}

Json toJson(const CsvFile& file) {
  return Json{{"name", file.name}, {"headers", file.headers}, {"rows", file.rows}};
}

}  // namespace korvella
