#include "core/resources/csv_services.hpp"

#include "core/files/csv_file.hpp"
#include "core/resources/resource_steps.hpp"
#include "core/storage/identifiers.hpp"
#include "core/storage/queries.hpp"
#include "core/text/csv_record.hpp"

namespace korvella {

Json createCsv(CoreContext& core, const std::string& name, const CsvRecord& headers,
               const std::vector<CsvRecord>& rows) {
  Database& db = core.db();
  checkNameAvailable(db, name);
  std::string id = uuid();
  std::string t = now();
  markWritten(core, writeCsvFile(core.dataFolder(), name, headers, rows));
  std::string headerText = headersToString(headers);
  insertCsv(db, id, name, headerText, t, t);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    insertCsvRow(db, uuid(), id, static_cast<std::int64_t>(i), rowToString(rows[i]));
  }
  return Json{{"id", id}, {"name", name}, {"headers", headerText}, {"created_at", t}, {"updated_at", t}};
}

void updateCsv(CoreContext& core, const std::string& id, const CsvRecord& headers,
               const std::vector<CsvRecord>& rows) {
  Database& db = core.db();
  std::optional<Json> table = getCsvById(db, id);
  if (!table) return;
  std::string t = now();
  markWritten(core, writeCsvFile(core.dataFolder(), (*table)["name"].get<std::string>(), headers, rows));
  updateCsv(db, id, headersToString(headers), t);
  rewriteCsvRows(db, id, rows);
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

}  // namespace korvella
