#pragma once
// The services of CSV tables: the table's row with its header record text, one row per data row
// and the file csvs/<name>.csv. The rows of one call are stored in one transaction that commits
// only once the file is written, so a failure of either leaves nothing half-stored. Run on the
// core loop.

#include "core/text/csv_parser.hpp"
#include "core/util/json.hpp"

#include <optional>
#include <string>
#include <vector>

namespace korvella {

class CoreContext;
class Database;

// One entry per data row: the id the row had when the editor loaded it, or none for a new row.
using CsvRowIds = std::vector<std::optional<std::string>>;

Json createCsv(CoreContext& core, const std::string& name, const CsvRecord& headers,
               const std::vector<CsvRecord>& rows);
// Rewrites file, headers and rows of the table; a table that no longer exists is refused.
// With rowIds, each row keeps its own id (and so the compositions' selections of it), wherever
// it moved; stored rows that no entry names are deleted with their selections. Without them the
// rows are rewritten by position.
void updateCsv(CoreContext& core, const std::string& id, const CsvRecord& headers,
               const std::vector<CsvRecord>& rows, const std::optional<CsvRowIds>& rowIds = std::nullopt);
void deleteCsv(CoreContext& core, const std::string& id);

// Rewrites a table's rows by position: the row at each position that still exists keeps its id
// (and so the compositions' selections of it) and takes the new cells; new positions get new
// rows; rows beyond the new count are deleted with their selections.
void rewriteCsvRows(Database& db, const std::string& csvId, const std::vector<CsvRecord>& rows);

// Rewrites a table's rows by their ids: rows[i] is stored at position i under rowIds[i] when the
// table has a row of that id not named before; otherwise under a new id. Stored rows that no
// entry takes are deleted. Unchanged rows are not written.
void rewriteCsvRowsById(Database& db, const std::string& csvId, const std::vector<CsvRecord>& rows,
                        const CsvRowIds& rowIds);

}  // namespace korvella
