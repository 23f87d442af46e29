// The watcher's handlers of blocks, tools, response formats and CSV tables.

#include "core/files/block_file.hpp"
#include "core/files/csv_file.hpp"
#include "core/files/response_format_file.hpp"
#include "core/files/tool_file.hpp"
#include "core/storage/identifiers.hpp"
#include "core/storage/queries.hpp"
#include "core/sync/sync_rows.hpp"
#include "core/sync/watch_handlers.hpp"
#include "core/text/csv_record.hpp"

#include <functional>
#include <optional>

namespace korvella {
namespace fs = std::filesystem;
namespace {

// One kind's file reader and row operations.
template <typename File>
struct RowKind {
  std::function<File(const DataFolder&, const fs::path&)> read;
  std::optional<Json> (*byName)(Database&, const std::string&);
  std::function<void(Database&, const File&)> insert;
  std::function<void(Database&, const std::string& id, const File&)> update;
};

// Created and changed alike: update the row of that name, or insert one when the name is free.
// A created event for a row that exists comes from programs that replace files whole, and a
// changed event for a row that does not from a name that was taken or an event that was missed.
enum class Upsert { Updated, Inserted, Refused };

// Looks the row up by the name the reader returned, not by the path. An existing row keeps its id;
// a missing one is inserted if isNameAvailable allows it. Refused leaves both the database and the
// reload request untouched, so the page is not told to reload.
template <typename File>
Upsert upsertFromFile(WatchContext& watch, const RowKind<File>& kind, const std::string& path) {
  // Reading comes before any row is touched: if it throws, the old row stays and
  // LiveWatch::runHandler logs the warning.
  File file = kind.read(watch.folder, fs::path(path));
  Upsert done = Upsert::Updated;
  if (auto row = kind.byName(watch.db, file.name)) {
    kind.update(watch.db, (*row)["id"].template get<std::string>(), file);
  } else if (isNameAvailable(watch.db, file.name)) {
    kind.insert(watch.db, file);
    done = Upsert::Inserted;
  } else {
    return Upsert::Refused;
  }
  watch.reload.resources = true;
  return done;
}

void upsertTool(WatchContext& watch, const std::string& path);

// The table is built on the first call and shared by reference afterwards; its functions capture
// nothing, so no state passes from one event to the next.
const RowKind<BlockFile>& blockKind() {
  static const RowKind<BlockFile> kind{[](const DataFolder& folder, const fs::path& path) {
                                         // readBlockFile gets the path alone, so the folder check
                                         // has to run here, ahead of the read.
                                         folder.checkInside(path);
                                         return readBlockFile(path);
                                       },
                                       getBlockByName,
                                       [](Database& db, const BlockFile& f) {
                                         insertBlock(db, uuid(), f.name, f.content, f.created, f.updated);
                                       },
                                       [](Database& db, const std::string& id, const BlockFile& f) {
                                         // Neither the name nor the created time is passed on: the
                                         // row was found by that name, and an edit to the file
                                         // changes just its content and updated time.
                                         updateBlockContent(db, id, f.content, f.updated);
                                       }};
  return kind;
}

const RowKind<ToolFile>& toolKind() {
  static const RowKind<ToolFile> kind{readToolFile, getToolByName,
                                      [](Database& db, const ToolFile& f) {
                                        insertTool(db, uuid(), f.name, f.description, f.parameters, f.created,
                                                   f.updated);
                                      },
                                      [](Database& db, const std::string& id, const ToolFile& f) {
                                        updateToolFields(db, id, f.description, f.parameters, f.updated);
                                      }};
  return kind;
}

const RowKind<ResponseFormatFile>& responseFormatKind() {
  static const RowKind<ResponseFormatFile> kind{
      readResponseFormatFile, getResponseFormatByName,
      [](Database& db, const ResponseFormatFile& f) {
        insertResponseFormat(db, uuid(), f.name, f.content, f.created, f.updated);
      },
      [](Database& db, const std::string& id, const ResponseFormatFile& f) {
        updateResponseFormatContent(db, id, f.content, f.updated);
      }};
  return kind;
}

const RowKind<CsvFile>& csvKind() {
  static const RowKind<CsvFile> kind{
      readCsvFile, getCsvByName,
      [](Database& db, const CsvFile& f) { insertCsvFromFile(db, f.name, f.headers, f.rows); },
      [](Database& db, const std::string& id, const CsvFile& f) {
        // The updated time is the moment of the sync, unlike the other kinds, which take it from
        // the file. The headers and the rows go in by separate calls, so both are needed for one
        // file.
        updateCsv(db, id, headersToString(f.headers), now());
        syncCsvRows(db, id, f.rows);
      }};
  return kind;
}

// The row is removed before claimFreedName runs, so the name no longer belongs to it by then. The
// reload is requested whether or not a row of that name existed.
void deleteByName(WatchContext& watch, void (*remove)(Database&, const std::string&),
                  const std::string& name) {
  remove(watch.db, name);
  watch.reload.resources = true;
  claimFreedName(watch, name);
}

void upsertTool(WatchContext& watch, const std::string& path) {
  // An insert gives the tool a new uuid, so compositions are relinked to it; an update keeps the
  // id and a refused file has no row, so neither needs this.
  if (upsertFromFile(watch, toolKind(), path) == Upsert::Inserted) {
    relinkCompositionsToTool(watch, fileNameToResourceName(fileNameOf(path), ".json"));
  }
}

}  // namespace

// Flags combine while active composition changes are appended in order. Two requests that both set
// resources, with one and two changes, lead emitReloads to send one resources event but three
// change events.
void ReloadRequest::merge(ReloadRequest other) {
  resources = resources || other.resources;
  compositions = compositions || other.compositions;
  for (Json& change : other.activeCompositionChanges) activeCompositionChanges.push_back(std::move(change));
}

void syncBlockCreated(WatchContext& watch, const std::string& path) {
  upsertFromFile(watch, blockKind(), path);
}
void syncBlockChanged(WatchContext& watch, const std::string& path) {
  upsertFromFile(watch, blockKind(), path);
}
// Takes the name instead of a path, because the file is gone and there is nothing left to read.
void syncBlockDeleted(WatchContext& watch, const std::string& name) {
  deleteByName(watch, deleteBlockByName, name);
}

void syncToolCreated(WatchContext& watch, const std::string& path) { upsertTool(watch, path); }
// A changed event may also insert a tool whose row was missing, so it shares the relinking path
// with created events.
void syncToolChanged(WatchContext& watch, const std::string& path) { upsertTool(watch, path); }
void syncToolDeleted(WatchContext& watch, const std::string& name) {
  deleteByName(watch, deleteToolByName, name);
}

void syncResponseFormatCreated(WatchContext& watch, const std::string& path) {
  upsertFromFile(watch, responseFormatKind(), path);
}
void syncResponseFormatChanged(WatchContext& watch, const std::string& path) {
  upsertFromFile(watch, responseFormatKind(), path);
}
void syncResponseFormatDeleted(WatchContext& watch, const std::string& name) {
  deleteByName(watch, deleteResponseFormatByName, name);
}

void syncCsvCreated(WatchContext& watch, const std::string& path) { upsertFromFile(watch, csvKind(), path); }
void syncCsvChanged(WatchContext& watch, const std::string& path) { upsertFromFile(watch, csvKind(), path); }
void syncCsvDeleted(WatchContext& watch, const std::string& name) {
  deleteByName(watch, deleteCsvByName, name);
}

}  // namespace korvella
