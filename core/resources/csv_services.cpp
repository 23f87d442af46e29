#include "core/resources/csv_services.hpp"

#include "core/files/csv_file.hpp"
#include "core/resources/resource_steps.hpp"
#include "core/storage/identifiers.hpp"
#include "core/storage/queries.hpp"
#include "core/storage/transaction.hpp"
#include "core/text/csv_record.hpp"
#include "core/util/error.hpp"

#include <unordered_map>

namespace korvella {

Json createCsv(CoreContext& core, const std::string& name, const CsvRecord& headers,
               const std::vector<CsvRecord>& rows) {
  Database& db = core.db();
  checkNameAvailable(db, name);
  std::string id = uuid();
  std::string t = now();
  std::string headerText = headersToString(headers);
  Transaction transaction(db);
  insertCsv(db, id, name, headerText, t, t);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    insertCsvRow(db, uuid(), id, static_cast<std::int64_t>(i), rowToString(rows[i]));
  }
  markWritten(core, writeCsvFile(core.dataFolder(), name, headers, rows));
  transaction.commit();
  return Json{{"id", id}, {"name", name}, {"headers", headerText}, {"created_at", t}, {"updated_at", t}};
}

void updateCsv(CoreContext& core, const std::string& id, const CsvRecord& headers,
               const std::vector<CsvRecord>& rows, const std::optional<CsvRowIds>& rowIds) {
  if (rowIds && rowIds->size() != rows.size()) throw Error("Each row needs its id, or null for a new row");
  Database& db = core.db();
  std::optional<Json> table = getCsvById(db, id);
  // Saving a table that was deleted meanwhile would recreate its file without a row.
  if (!table) throw Error("This CSV table no longer exists");
  std::string t = now();
  Transaction transaction(db);
  updateCsv(db, id, headersToString(headers), t);
  if (rowIds) {
    rewriteCsvRowsById(db, id, rows, *rowIds);
  } else {
    rewriteCsvRows(db, id, rows);
  }
  markWritten(core, writeCsvFile(core.dataFolder(), (*table)["name"].get<std::string>(), headers, rows));
  transaction.commit();
}

void deleteCsv(CoreContext& core, const std::string& id) {
  Database& db = core.db();
  if (std::optional<Json> table = getCsvById(db, id)) {
    removeQuietly(core,
                  [&] { return deleteCsvFile(core.dataFolder(), (*table)["name"].get<std::string>()); });
  }
  deleteCsvById(db, id);
}

void rewriteCsvRows(Database& db, const std::string& csvId, const std::vector<CsvRecord>& rows) {
  Json old = getCsvRows(db, csvId);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto position = static_cast<std::int64_t>(i);
    if (i < old.size()) {
      updateCsvRow(db, old[i]["id"].get<std::string>(), position, rowToString(rows[i]));
    } else {
      insertCsvRow(db, uuid(), csvId, position, rowToString(rows[i]));
    }
  }
  for (std::size_t i = rows.size(); i < old.size(); ++i)
    deleteCsvRowById(db, old[i]["id"].get<std::string>());
}

void rewriteCsvRowsById(Database& db, const std::string& csvId, const std::vector<CsvRecord>& rows,
                        const CsvRowIds& rowIds) {
  // Stored rows by id, each taken at most once; what is left at the end is deleted.
  std::unordered_map<std::string, Json> unclaimed;
  for (Json& row : getCsvRows(db, csvId)) unclaimed.emplace(row["id"].get<std::string>(), std::move(row));
  // Deletes first: a deleted row's selections go before any other row moves.
  std::vector<std::string> kept;
  for (const auto& rowId : rowIds) {
    if (rowId && unclaimed.count(*rowId)) kept.push_back(*rowId);
  }
  std::unordered_map<std::string, Json> claimed;
  for (const std::string& rowId : kept) {
    auto found = unclaimed.find(rowId);
    if (found != unclaimed.end()) {
      claimed.emplace(rowId, std::move(found->second));
      unclaimed.erase(found);
    }
  }
  for (const auto& [rowId, row] : unclaimed) deleteCsvRowById(db, rowId);

  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto position = static_cast<std::int64_t>(i);
    std::string cells = rowToString(rows[i]);
    auto stored = rowIds[i] ? claimed.find(*rowIds[i]) : claimed.end();
    if (stored == claimed.end()) {
      insertCsvRow(db, uuid(), csvId, position, cells);
      continue;
    }
    if (stored->second["position"] != position || stored->second["cells"] != cells) {
      updateCsvRow(db, stored->first, position, cells);
    }
    claimed.erase(stored);  // a second entry with the same id becomes a new row
  }
}

}  // namespace korvella
