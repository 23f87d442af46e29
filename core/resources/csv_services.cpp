/*
 * Keeps each CSV table's database rows and its file in step. Creating and updating follow one
 * path: checks first, then a transaction that takes the header text and the data rows, then the
 * file write, then the commit. An update hands its data rows to one of two rewriters, matching by
 * id when the caller gives ids and by position otherwise. Both rewriters load the stored rows
 * before changing them and open no transaction themselves, so a caller needs one around them to
 * get all or nothing.
 */
#include "core/resources/csv_services.hpp"

#include "core/files/csv_file.hpp"
#include "core/resources/resource_steps.hpp"
#include "core/storage/database.hpp"
#include "core/storage/identifiers.hpp"
#include "core/storage/queries.hpp"
#include "core/storage/transaction.hpp"
#include "core/text/csv_record.hpp"
#include "core/util/error.hpp"

#include <string_view>
#include <unordered_map>

namespace korvella {

Json createCsv(CoreContext& core, const std::string& name, const CsvRecord& headers,
               const std::vector<CsvRecord>& rows) {
  Database& db = core.db();
  checkNameAvailable(db, name, ".csv");
  checkNoFile(core, ResourceKind::Csv, name, ".csv", "Name already in use");
  std::string id = uuid();
  std::string t = now();
  std::string headerText = headersToString(headers);
  Transaction transaction(db);
  insertCsv(db, id, name, headerText, t, t);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    insertCsvRow(db, uuid(), id, static_cast<std::int64_t>(i), rowToString(rows[i]));
  }
  // An exception from the file write leaves before the commit, so the inserts above are not kept.
  markWritten(core, writeCsvFile(core.dataFolder(), name, headers, rows));
  transaction.commit();
  return Json{{"id", id}, {"name", name}, {"headers", headerText}, {"created_at", t}, {"updated_at", t}};
}

void updateCsv(CoreContext& core, const std::string& id, const CsvRecord& headers,
               const std::vector<CsvRecord>& rows, const std::optional<CsvRowIds>& rowIds) {
  // rewriteCsvRowsById indexes both lists with the same i, so unequal lengths must stop here.
  if (rowIds && rowIds->size() != rows.size()) throw Error("Each row needs its id, or null for a new row");
  Database& db = core.db();
  std::optional<Json> table = getCsvById(db, id);
  // Saving a table that was deleted meanwhile would recreate its file without a row.
  if (!table) throw Error("This CSV table no longer exists");
  std::string t = now();
  Transaction transaction(db);
  // The Database argument selects the storage query of the same name, so this is no recursion.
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
  // The row is read before it is deleted because it holds the name that leads to the file. An
  // unknown id skips the file step.
  if (std::optional<Json> table = getCsvById(db, id)) {
    removeQuietly(core,
                  [&] { return deleteCsvFile(core.dataFolder(), (*table)["name"].get<std::string>()); });
  }
  deleteCsvById(db, id);
}

namespace {

struct StoredRow {
  std::string id;
  std::int64_t position = 0;
  std::string cells;
  bool taken = false;
};

std::vector<StoredRow> storedRows(Database& db, const std::string& csvId) {
  std::vector<StoredRow> rows;
  forEachRowOfCsv(db, csvId, [&](const RowView& row) {
    rows.push_back({std::string(row.text(0)), row.integer(1), std::string(row.text(2))});
  });
  return rows;
}

}  // namespace

// With 3 stored rows and 5 new ones, positions 0 to 2 are updated and 3 and 4 inserted; with 2 new
// ones, the stored row at index 2 is deleted.
void rewriteCsvRows(Database& db, const std::string& csvId, const std::vector<CsvRecord>& rows) {
  std::vector<StoredRow> old = storedRows(db, csvId);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto position = static_cast<std::int64_t>(i);
    if (i < old.size()) {
      updateCsvRow(db, old[i].id, position, rowToString(rows[i]));
    } else {
      insertCsvRow(db, uuid(), csvId, position, rowToString(rows[i]));
    }
  }
  for (std::size_t i = rows.size(); i < old.size(); ++i) deleteCsvRowById(db, old[i].id);
}

void rewriteCsvRowsById(Database& db, const std::string& csvId, const std::vector<CsvRecord>& rows,
                        const CsvRowIds& rowIds) {
  std::vector<StoredRow> stored = storedRows(db, csvId);
  // Views into the vector, which no longer changes.
  std::unordered_map<std::string_view, std::size_t> byId;
  byId.reserve(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) byId.emplace(stored[i].id, i);

  // Each stored row is taken by the first entry that names it; a second one becomes a new row.
  constexpr std::size_t kNew = static_cast<std::size_t>(-1);
  // Holds for each new row an index into stored, or kNew when it has no id, an unknown id or one
  // already taken.
  std::vector<std::size_t> target(rows.size(), kNew);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rowIds[i]) continue;
    auto found = byId.find(*rowIds[i]);
    if (found == byId.end() || stored[found->second].taken) continue;
    stored[found->second].taken = true;
    target[i] = found->second;
  }
  // Deletes first: a deleted row's selections go before any other row moves.
  for (const StoredRow& row : stored) {
    if (!row.taken) deleteCsvRowById(db, row.id);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto position = static_cast<std::int64_t>(i);
    std::string cells = rowToString(rows[i]);
    if (target[i] == kNew) {
      insertCsvRow(db, uuid(), csvId, position, cells);
      continue;
    }
    const StoredRow& row = stored[target[i]];
    // Stored a, b, c with ids c, a, null: b is deleted, c moves to 0, a to 1, and position 2 gets
    // a new row. Two rows can share a position until the loop ends.
    if (row.position != position || row.cells != cells) updateCsvRow(db, row.id, position, cells);
  }
}

}  // namespace korvella
