#pragma once
// Queries of the CSV tables. `headers` and `cells` each hold one CSV record as text. Deleting a
// table removes its rows, every CSV selection of it or of its rows, and its output formats; a
// deleted row takes its selections with it (cascade).

#include "core/util/json.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace korvella {

class Database;
class RowView;

Json getCsvs(Database& database);  // newest created_at first
// The rows of getCsvs as the JSON text stringifyJs gives for them.
std::string getCsvsText(Database& database);
// The rows of getCsvs, in its order, without building them (for readers of a few columns).
void forEachCsvRow(Database& database, const std::function<void(const RowView&)>& onRow);
// Each row's id and name (columns 0 and 1), in no set order.
void forEachCsvIdAndName(Database& database, const std::function<void(const RowView&)>& onRow);
std::optional<Json> getCsvById(Database& database, const std::string& id);
std::optional<Json> getCsvByName(Database& database, const std::string& name);
void insertCsv(Database& database, const std::string& id, const std::string& name, const std::string& headers,
               const std::string& createdAt, const std::string& updatedAt);
// The query updateCsv (the resource service of that name writes the file too).
void updateCsv(Database& database, const std::string& id, const std::string& headers,
               const std::string& updatedAt);
void deleteCsvById(Database& database, const std::string& id);
void deleteCsvByName(Database& database, const std::string& name);

Json getCsvRows(Database& database, const std::string& csvId);  // position ascending
// The table's rows, position ascending, as id, position and cells (columns 0, 1 and 2), without
// building them: a table may hold 100,000.
void forEachRowOfCsv(Database& database, const std::string& csvId,
                     const std::function<void(const RowView&)>& onRow);
// The same rows as the JSON text of a list of [id, cells] pairs, position ascending: what the grid
// editor loads. Half the bytes of the full rows, and one text crosses the bridge's relay far
// faster than 100,000 lists, which it would copy one by one.
std::string getCsvRowCells(Database& database, const std::string& csvId);
void insertCsvRow(Database& database, const std::string& id, const std::string& csvId, std::int64_t position,
                  const std::string& cells);
void deleteCsvRows(Database& database, const std::string& csvId);
// For rewriting a table's rows by position: the row at a position that still exists keeps its id
// (and so its selections); rows beyond the new count are deleted one by one.
void updateCsvRow(Database& database, const std::string& id, std::int64_t position, const std::string& cells);
void deleteCsvRowById(Database& database, const std::string& id);

}  // namespace korvella
