// The watcher's handlers of RAG spaces, RAG documents and library images.

#include "core/files/file_io.hpp"
#include "core/files/image_file.hpp"
#include "core/files/rag_doc_file.hpp"
#include "core/storage/identifiers.hpp"
#include "core/storage/queries.hpp"
#include "core/sync/resource_scan.hpp"
#include "core/sync/startup_sync.hpp"
#include "core/sync/sync_rows.hpp"
#include "core/sync/watch_handlers.hpp"

#include <exception>

namespace korvella {
namespace {

std::optional<std::string> spaceIdOf(WatchContext& watch, const std::string& space) {
  auto row = getRagSpaceByName(watch.db, space);
  if (!row) return std::nullopt;
  return (*row)["id"].get<std::string>();
}

// Every row of that name: one file mirrors into one row, so none may stay beside the new one.
bool deleteDocumentsNamed(WatchContext& watch, const std::string& spaceId, const std::string& name) {
  bool deleted = false;
  for (const Json& row : getRagDocuments(watch.db, spaceId)) {
    if (row["name"] != name) continue;
    deleteRagDocumentById(watch.db, row["id"].get<std::string>());
    deleted = true;
  }
  return deleted;
}

// A space folder with what is in it: its documents may have arrived with the folder (moved or
// copied in), and then no event of their own will come.
void syncSpaceFolder(WatchContext& watch, const std::string& space) {
  ScanResult scan;
  scanRagSpace(watch.folder, space, scan);
  for (const std::string& error : scan.errors) {
    watch.events.console("warn", "Watcher sync error for " +
                                     normalizePath(watch.folder.getResourceDir(ResourceKind::Rag).string()) +
                                     "/" + space + ": " + error);
  }
  auto spaceId = spaceIdOf(watch, space);
  if (!spaceId) {
    if (!isNameAvailable(watch.db, space)) return;
    insertScannedRagSpace(watch.db, scan.ragSpaces.front());
    watch.reload.resources = true;
    return;
  }
  SyncResult changes;
  syncRagSpaceDocuments(watch.db, *spaceId, scan.ragSpaces.front(), scan.gaps, changes);
  if (!changes.created.empty() || !changes.updated.empty() || !changes.deleted.empty()) {
    watch.reload.resources = true;
  }
}

void syncDocumentFile(WatchContext& watch, const std::string& space, const std::string& name) {
  auto spaceId = spaceIdOf(watch, space);
  if (!spaceId) {
    // A document whose space has no row yet: the space's own event may have been missed.
    if (files::isDirectory(watch.folder.ragSpacePath(space))) syncSpaceFolder(watch, space);
    return;
  }
  // Read before deleting, so that a file that cannot be read leaves its row.
  std::filesystem::path path = watch.folder.ragDocumentPath(space, name);
  watch.folder.checkInside(path);
  RagDocFile document = readRagDocFile(path);
  deleteDocumentsNamed(watch, *spaceId, name);
  syncInsertRagDoc(watch.db, *spaceId, name, document.content, document.chunk_size);
  watch.reload.resources = true;
}

void syncPresentRag(WatchContext& watch, const PathClass& path) {
  if (path.spaceName) {
    syncDocumentFile(watch, *path.spaceName, path.name);
  } else {
    syncSpaceFolder(watch, path.name);
  }
}

}  // namespace

void syncRagCreated(WatchContext& watch, const PathClass& path) { syncPresentRag(watch, path); }

void syncRagChanged(WatchContext& watch, const PathClass& path) { syncPresentRag(watch, path); }

void syncRagDeleted(WatchContext& watch, const PathClass& path) {
  if (!path.spaceName) {
    deleteRagSpaceByName(watch.db, path.name);
    watch.reload.resources = true;
    claimFreedName(watch, path.name);
    return;
  }
  auto spaceId = spaceIdOf(watch, *path.spaceName);
  if (!spaceId) return;
  deleteDocumentsNamed(watch, *spaceId, path.name);
  watch.reload.resources = true;
}

void syncImageCreated(WatchContext& watch, const std::string& path) {
  std::string fileName = fileNameOf(path);
  if (fileName.empty()) return;
  std::optional<Json> row = getImageByFilename(watch.db, fileName);
  // A file that cannot be read (a link out of the data folder, a pipe) throws: the watch warns
  // about it as the start-up scan does, and its row stays as it was.
  std::string bytes = readImageBytes(watch.folder, fileName);
  if (row) {
    // Deleted and added again, or overwritten: the row takes the new bytes' digest and size.
    if (refreshImageRow(watch.db, *row, bytes)) watch.reload.resources = true;
    return;
  }
  insertImage(watch.db, uuid(), imageNameOfFile(fileName), fileName, computeImageHash(bytes),
              getImageMimeType(fileName), static_cast<std::int64_t>(bytes.size()), now());
  watch.reload.resources = true;
}

void syncImageDeleted(WatchContext& watch, const std::string& fileName) {
  deleteImageByFilename(watch.db, fileName);
  watch.reload.resources = true;
}

}  // namespace korvella
