/*
 * Brings the database rows in line with the data folder at start-up, with the files as the
 * authority. syncAll scans the folder once and hands the lists to one step per kind, all inside a
 * single transaction and all adding to one SyncResult. Blocks, tools, response formats and CSVs
 * share syncFlatKind, which a FlatKind adapts to the kind; compositions have a step of their own
 * that rewrites their children. That step must follow the tools, whose row ids it links to. The
 * scan's gaps and unchanged names reach the steps so that rows of files not read are not taken for
 * orphans.
 */
#include "core/sync/startup_sync.hpp"

#include "core/storage/database.hpp"
#include "core/storage/identifiers.hpp"
#include "core/storage/queries.hpp"
#include "core/sync/file_signatures.hpp"
#include "core/sync/mirror_transaction.hpp"
#include "core/sync/sync_rows.hpp"
#include "core/text/csv_record.hpp"

#include <functional>
#include <map>
#include <optional>
#include <set>

namespace korvella {
namespace {

// Reads rows of one kind, giving each to the callback.
using RowReader = void (*)(Database&, const std::function<void(const RowView&)>&);

// How one flat kind is reconciled: its queries, tags and the three row operations.
template <typename File>
struct FlatKind {
  ResourceKind kind;
  // Starts each entry of the result lists: "block:" and the name "intro" give "block:intro".
  const char* tag;
  // Stands before the name in a collision error, as in "blocks/intro: name collision with another
  // resource type".
  const char* collisionPrefix;
  // Must give the id as column 0 and the name as column 1, since rowIdsByName reads them by
  // position.
  RowReader eachIdAndName;
  RowReader eachRow;  // in the list's order
  // Fetches the whole row, which differs and update then receive.
  std::optional<Json> (*byName)(Database&, const std::string&);
  void (*deleteById)(Database&, const std::string&);
  std::function<void(Database&, const File&)> insert;
  // True when the row must be updated. It gets the database because a CSV's cells are not in its
  // row and need a query.
  std::function<bool(Database&, const Json& row, const File&)> differs;
  std::function<void(Database&, const Json& row, const File&)> update;
};

std::string idOf(const Json& row) { return row["id"].get<std::string>(); }

// The rows' ids by name: all a steady start needs, where most files are left unread.
std::map<std::string, std::string> rowIdsByName(Database& database, RowReader eachIdAndName) {
  std::map<std::string, std::string> ids;
  // If two rows share a name, emplace keeps the id of the first one read.
  eachIdAndName(database,
                [&](const RowView& row) { ids.emplace(std::string(row.text(1)), std::string(row.text(0))); });
  return ids;
}

// Holds copies, so the deletions can run after the query that found the rows has ended.
struct ListedRow {
  std::string id;
  std::string name;
};

// The rows' ids and names in the list's order, the order deletions are made and reported in.
std::vector<ListedRow> listRows(Database& database, RowReader eachRow) {
  std::vector<ListedRow> rows;
  // -1 means not looked up yet: the positions are found by column name at the first row and reused
  // for the rest.
  int idColumn = -1, nameColumn = -1;
  eachRow(database, [&](const RowView& row) {
    if (idColumn < 0) {
      idColumn = row.column("id");
      nameColumn = row.column("name");
    }
    rows.push_back({std::string(row.text(idColumn)), std::string(row.text(nameColumn))});
  });
  return rows;
}

// The rows to delete, in the list's order: those whose name has no file, unless the scan could not
// see it. The list is read only when there is one.
template <typename Keep>
std::vector<ListedRow> rowsToDelete(Database& database, RowReader eachRow,
                                    const std::map<std::string, std::string>& ids, const Keep& keep) {
  bool any = false;
  // Once one name is found without a reason to stay, keep is not called again.
  for (const auto& [name, id] : ids) any = any || !keep(name);
  std::vector<ListedRow> doomed;
  if (!any) return doomed;
  // Each listed row is tested, not just one per name as in ids, so rows sharing a doomed name all
  // go. The list lives until the loop ends, which lets its rows be moved out.
  for (ListedRow& row : listRows(database, eachRow))
    if (!keep(row.name)) doomed.push_back(std::move(row));
  return doomed;
}

// Gathers the ids, the rows to compare and the rows to delete before the first write, so that
// nothing inserted here is compared or deleted in the same run. Then it inserts, updates and
// deletes, in that order.
template <typename File>
void syncFlatKind(Database& database, const FlatKind<File>& kind, const std::vector<File>& files,
                  const ScanGaps& gaps, SyncResult& result, const std::set<std::string>& unchanged) {
  std::map<std::string, std::string> ids = rowIdsByName(database, kind.eachIdAndName);
  // The whole row only where a file of its name was read and may differ from it.
  std::map<std::string, Json> rowsByName;
  std::set<std::string> readNames;  // beside the unchanged names, which are not copied
  for (const File& file : files) {
    readNames.insert(file.name);
    // A file without a row needs no query; it is left out of rowsByName, which marks it as new for
    // the insert loop.
    if (!ids.count(file.name)) continue;
    if (std::optional<Json> row = kind.byName(database, file.name))
      rowsByName.emplace(file.name, std::move(*row));
  }
  // A row stays for one of three reasons: its file was left unread as unchanged, its file was
  // read, or the scan could not see it. With rows a, b and c, a unchanged, b read and no gap, only
  // c is doomed.
  std::vector<ListedRow> doomed = rowsToDelete(database, kind.eachRow, ids, [&](const std::string& name) {
    return unchanged.count(name) || readNames.count(name) || gaps.keeps(kind.kind, name);
  });

  for (const File& file : files) {
    if (rowsByName.count(file.name)) continue;
    // Names are checked against the other resource types before inserting; a taken one becomes an
    // error and the file gets no row.
    if (!isNameAvailable(database, file.name)) {
      result.errors.push_back(std::string(kind.collisionPrefix) + "/" + file.name +
                              ": name collision with another resource type");
      continue;
    }
    kind.insert(database, file);
    result.created.push_back(kind.tag + file.name);
  }
  for (const File& file : files) {
    auto row = rowsByName.find(file.name);
    // Files inserted above have no entry in rowsByName and end here. For the others an equal row
    // is left untouched and unreported.
    if (row == rowsByName.end() || !kind.differs(database, row->second, file)) continue;
    kind.update(database, row->second, file);
    result.updated.push_back(kind.tag + file.name);
  }
  for (const ListedRow& row : doomed) {
    kind.deleteById(database, row.id);
    result.deleted.push_back(kind.tag + row.name);
  }
}

// Goes from the cheapest test to the dearest: headers, number of rows, then cell by cell text. A
// stored table of 3 rows against a file of 4 differs without a cell being compared.
bool csvDiffers(Database& database, const Json& row, const CsvFile& file) {
  if (row["headers"] != headersToString(file.headers)) return true;
  Json stored = getCsvRows(database, idOf(row));
  if (stored.size() != file.rows.size()) return true;
  // The counts are equal from here on, so one index serves both lists, and a mere change of row
  // order counts as a difference.
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (stored[i]["cells"] != rowToString(file.rows[i])) return true;
  }
  return false;
}

void insertCsvFile(Database& database, const CsvFile& file) {
  insertCsvFromFile(database, file.name, file.headers, file.rows);
}

}  // namespace

void syncBlocksStartup(Database& database, const std::vector<BlockFile>& files, const ScanGaps& gaps,
                       SyncResult& result, const std::set<std::string>& unchanged) {
  // Only the content decides whether a block is updated; a file whose updated time alone changed
  // leaves the row as it is.
  FlatKind<BlockFile> kind{
      ResourceKind::Block,
      "block:",
      "blocks",
      forEachBlockIdAndName,
      forEachBlockRow,
      getBlockByName,
      deleteBlockById,
      [](Database& db, const BlockFile& f) {
        // The id is new, while both times come from the file.
        insertBlock(db, uuid(), f.name, f.content, f.created, f.updated);
      },
      [](Database&, const Json& row, const BlockFile& f) { return row["content"] != f.content; },
      [](Database& db, const Json& row, const BlockFile& f) {
        updateBlockContent(db, idOf(row), f.content, f.updated);
      }};
  syncFlatKind(database, kind, files, gaps, result, unchanged);
}

void syncToolsStartup(Database& database, const std::vector<ToolFile>& files, const ScanGaps& gaps,
                      SyncResult& result, const std::set<std::string>& unchanged) {
  FlatKind<ToolFile> kind{ResourceKind::Tool,
                          "tool:",
                          "tools",
                          forEachToolIdAndName,
                          forEachToolRow,
                          getToolByName,
                          deleteToolById,
                          [](Database& db, const ToolFile& f) {
                            insertTool(db, uuid(), f.name, f.description, f.parameters, f.created, f.updated);
                          },
                          [](Database&, const Json& row, const ToolFile& f) {
                            // A change in either field makes the update write both. A change of
                            // the file's times alone does not count.
                            return row["description"] != f.description || row["parameters"] != f.parameters;
                          },
                          [](Database& db, const Json& row, const ToolFile& f) {
                            updateToolFields(db, idOf(row), f.description, f.parameters, f.updated);
                          }};
  syncFlatKind(database, kind, files, gaps, result, unchanged);
}

void syncResponseFormatsStartup(Database& database, const std::vector<ResponseFormatFile>& files,
                                const ScanGaps& gaps, SyncResult& result,
                                const std::set<std::string>& unchanged) {
  FlatKind<ResponseFormatFile> kind{
      ResourceKind::ResponseFormat,
      "response-format:",
      "response-format",
      forEachResponseFormatIdAndName,
      forEachResponseFormatRow,
      getResponseFormatByName,
      deleteResponseFormatById,
      [](Database& db, const ResponseFormatFile& f) {
        insertResponseFormat(db, uuid(), f.name, f.content, f.created, f.updated);
      },
      [](Database&, const Json& row, const ResponseFormatFile& f) { return row["content"] != f.content; },
      [](Database& db, const Json& row, const ResponseFormatFile& f) {
        updateResponseFormatContent(db, idOf(row), f.content, f.updated);
      }};
  syncFlatKind(database, kind, files, gaps, result, unchanged);
}

void syncCsvsStartup(Database& database, const std::vector<CsvFile>& files, const ScanGaps& gaps,
                     SyncResult& result, const std::set<std::string>& unchanged) {
  // Unlike the other flat kinds, a CSV is compared through csvDiffers, which also reads its stored
  // rows.
  FlatKind<CsvFile> kind{ResourceKind::Csv,
                         "csv:",
                         "csvs",
                         forEachCsvIdAndName,
                         forEachCsvRow,
                         getCsvByName,
                         deleteCsvById,
                         insertCsvFile,
                         csvDiffers,
                         [](Database& db, const Json& row, const CsvFile& f) {
                           // The update time is the moment of this sync, not one from the file.
                           // The table's own row is updated first, then its rows are brought to
                           // the file's.
                           updateCsv(db, idOf(row), headersToString(f.headers), now());
                           syncCsvRows(db, idOf(row), f.rows);
                         }};
  syncFlatKind(database, kind, files, gaps, result, unchanged);
}

// Does not use syncFlatKind because a composition also has messages, variables and tool links in
// rows of their own. New compositions are inserted, existing ones that were read are rewritten,
// and orphans found beforehand are deleted. idsByName keeps its state from before the inserts,
// which tells new from existing in both loops.
void syncCompositionsStartup(Database& database, const std::vector<CompositionFile>& files,
                             const ScanGaps& gaps, SyncResult& result, const std::set<std::string>& unchanged,
                             const std::vector<std::string>& listing) {
  std::map<std::string, std::string> idsByName = rowIdsByName(database, forEachCompositionIdAndName);
  std::map<std::string, const CompositionFile*> filesByName;
  // Points into files, which must outlive the map and stay unchanged while it is used.
  for (const auto& file : files) filesByName.emplace(file.name, &file);
  std::vector<ListedRow> doomed =
      rowsToDelete(database, forEachCompositionRow, idsByName, [&](const std::string& name) {
        return unchanged.count(name) || filesByName.count(name) ||
               gaps.keeps(ResourceKind::Composition, name);
      });
  // Read once for all files. In syncAll the tools are already synced by now, so tools created in
  // this run have their ids here and deleted ones are gone.
  ToolIdsByName tools = toolIdsByName(database);

  for (const auto& file : files) {
    if (idsByName.count(file.name)) continue;
    const CompositionSettings& settings = file.parsed.settings;
    std::string id = uuid();
    insertComposition(database, id, file.name, rowSettingsFromFile(settings), settings.created,
                      settings.updated);
    // The children are stored under the composition's id, so its own row is inserted first.
    insertCompositionChildren(database, id, file.parsed, tools);
    result.created.push_back("composition:" + file.name);
  }
  // Rewritten without comparing: the file has no ids to compare its messages by. One left unread
  // already has the rows that rewriting it would give, and is listed as before.
  std::vector<std::string> names = listing;
  // Without a listing the order is that of the files read, and unread compositions are not
  // reported.
  if (names.empty())
    for (const auto& file : files) names.push_back(file.name);
  for (const std::string& name : names) {
    auto row = idsByName.find(name);
    // Compositions created above have no id in this map, so they are not written again or reported
    // twice.
    if (row == idsByName.end()) continue;
    auto read = filesByName.find(name);
    // Only names in unchanged are reported without a file; any other name without one is passed
    // over.
    if (read == filesByName.end()) {
      if (unchanged.count(name)) result.updated.push_back("composition:" + name);
      continue;
    }
    const CompositionFile& file = *read->second;
    const std::string& id = row->second;
    // The composition's row is updated in place and keeps its id; only its children are replaced.
    updateCompositionFields(database, id, rowSettingsFromFile(file.parsed.settings),
                            file.parsed.settings.updated);
    // The three kinds of children must be gone before the new ones are inserted, or old and new
    // would stand side by side.
    deleteCompositionMessagesByCompId(database, id);
    deleteVariablesByCompId(database, id);
    deleteToolLinksByCompId(database, id);
    insertCompositionChildren(database, id, file.parsed, tools);
    result.updated.push_back("composition:" + file.name);
  }
  for (const ListedRow& row : doomed) {
    deleteCompositionById(database, row.id);
    result.deleted.push_back("composition:" + row.name);
  }
}

// The usual entry, with the standard settle time; the other overload lets the caller choose it.
SyncResult syncAll(Database& database, const DataFolder& folder) {
  return syncAll(database, folder, kFileSettleTime);
}

SyncResult syncAll(Database& database, const DataFolder& folder, std::chrono::nanoseconds settleTime) {
  SyncResult result;
  // One transaction for the whole reconciliation: 10,000 rows commit in milliseconds instead of
  // seconds. The database only mirrors the files and the next start rebuilds it from them, so a
  // rollback after a failure loses nothing.
  MirrorTransaction transaction(database);
  // Comes before the load, which needs the table to exist on the first start too.
  ensureFileSignatureTable(database);
  KnownSignatures known = loadFileSignatures(database);
  // Must be set before the scan, which makes the new signatures through this object.
  known.settleTime = settleTime;
  ScanResult scan = scanAllResources(folder, &known);
  // The scan's errors come first in the result; the steps below append theirs.
  result.errors = scan.errors;
  auto unchanged = [&scan](ResourceKind kind) -> const std::set<std::string>& {
    // For a kind with nothing unchanged, operator[] adds an empty set. References to a map's
    // elements stay valid when others are added, so the sets handed out earlier remain usable.
    return scan.unchanged[kind];
  };
  syncBlocksStartup(database, scan.blocks, scan.gaps, result, unchanged(ResourceKind::Block));
  syncToolsStartup(database, scan.tools, scan.gaps, result, unchanged(ResourceKind::Tool));
  syncResponseFormatsStartup(database, scan.responseFormats, scan.gaps, result,
                             unchanged(ResourceKind::ResponseFormat));
  syncRagSpacesStartup(database, scan.ragSpaces, scan.gaps, result);
  syncImagesStartup(database, folder, scan.images, scan.gaps, result);
  syncCsvsStartup(database, scan.csvs, scan.gaps, result, unchanged(ResourceKind::Csv));
  // Must stay behind syncToolsStartup, because links are made from the tool ids found in the
  // database at this point.
  syncCompositionsStartup(database, scan.compositions, scan.gaps, result,
                          unchanged(ResourceKind::Composition), scan.compositionNames);
  // Stored in the same transaction as the rows: if signatures outlived a rollback, the next start
  // would leave files unread whose rows were never written.
  storeFileSignatures(database, scan.signatures);
  // An exception thrown before this point leaves the whole run uncommitted, signatures included.
  transaction.commit();
  return result;
}

}  // namespace korvella
