#pragma once
// Start-up reconciliation: the database is changed until it mirrors the data folder (files win,
// but only over what was read). Rows are inserted for new files, updated for changed ones and
// deleted for files absent from a folder that was listed; a file that failed to read, or a
// folder that could not be listed, leaves its rows as they are. Runs on the core loop, before
// the watch starts, inside one transaction.

#include "core/sync/resource_scan.hpp"
#include "core/sync/sync_result.hpp"

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace korvella {

class Database;

// Scans the folder and reconciles every kind in the order blocks, tools, response formats, RAG
// spaces, images, CSV tables, compositions. Fails only when a database call fails, and then
// changes nothing.
SyncResult syncAll(Database& database, const DataFolder& folder);

// Like syncAll; a file whose signature matches the one stored when it was last read is not read
// again unless it changed within settleTime of that read (see file_signatures.hpp).
SyncResult syncAll(Database& database, const DataFolder& folder, std::chrono::nanoseconds settleTime);

// The per-kind steps of syncAll; gaps name the rows to leave alone, unchanged the files left
// unread, whose rows mirror them.
void syncBlocksStartup(Database& database, const std::vector<BlockFile>& files, const ScanGaps& gaps,
                       SyncResult& result, const std::set<std::string>& unchanged = {});
void syncToolsStartup(Database& database, const std::vector<ToolFile>& files, const ScanGaps& gaps,
                      SyncResult& result, const std::set<std::string>& unchanged = {});
void syncResponseFormatsStartup(Database& database, const std::vector<ResponseFormatFile>& files,
                                const ScanGaps& gaps, SyncResult& result,
                                const std::set<std::string>& unchanged = {});
void syncRagSpacesStartup(Database& database, const std::vector<RagSpaceScan>& spaces, const ScanGaps& gaps,
                          SyncResult& result);
void syncImagesStartup(Database& database, const DataFolder& folder, const std::vector<ImageScan>& images,
                       const ScanGaps& gaps, SyncResult& result);
void syncCsvsStartup(Database& database, const std::vector<CsvFile>& files, const ScanGaps& gaps,
                     SyncResult& result, const std::set<std::string>& unchanged = {});
// listing: every composition file's name in listing order, read or not (files' names when empty).
void syncCompositionsStartup(Database& database, const std::vector<CompositionFile>& files,
                             const ScanGaps& gaps, SyncResult& result,
                             const std::set<std::string>& unchanged = {},
                             const std::vector<std::string>& listing = {});

// Also used by the watcher for one space folder.
// Inserts the space row and its scanned documents; gives the new space's id.
std::string insertScannedRagSpace(Database& database, const RagSpaceScan& space);
// Brings the documents of an existing space in line with its scanned folder: new files
// inserted, documents whose text changed replaced (new ids, their selections gone), documents
// without a file deleted, and a second row of one name (one file mirrors into one row) deleted.
void syncRagSpaceDocuments(Database& database, const std::string& spaceId, const RagSpaceScan& space,
                           const ScanGaps& gaps, SyncResult& result);

// An image row's name: the file name without its last extension ("a.b.png" -> "a.b").
std::string imageNameOfFile(const std::string& fileName);

}  // namespace korvella
