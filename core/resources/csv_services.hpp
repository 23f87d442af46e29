#pragma once
// The services of CSV tables. The file is written first (csvs/<name>.csv), then the table's row
// with its header record text, then one row per data row. Run on the core loop.

#include "core/text/csv_parser.hpp"
#include "core/util/json.hpp"

#include <string>
#include <vector>

namespace korvella {

class CoreContext;
class Database;

Json createCsv(CoreContext& core, const std::string& name, const CsvRecord& headers,
               const std::vector<CsvRecord>& rows);
// Rewrites file, headers and rows of the table; an id that no table has changes nothing.
void updateCsv(CoreContext& core, const std::string& id, const CsvRecord& headers,
               const std::vector<CsvRecord>& rows);
void deleteCsv(CoreContext& core, const std::string& id);

// Rewrites a table's rows by position: the row at each position that still exists keeps its id
// (and so the compositions' selections of it) and takes the new cells; new positions get new
// rows; rows beyond the new count are deleted with their selections.
void rewriteCsvRows(Database& db, const std::string& csvId, const std::vector<CsvRecord>& rows);

}  // namespace korvella
