// The dispatchers of the live watch: classify a path, look at what the disk holds there, and run
// the handler of that kind; and the reconciliation of a whole kind folder.

#include "core/files/file_io.hpp"
#include "core/files/image_file.hpp"
#include "core/files/rag_space_dir.hpp"
#include "core/storage/database.hpp"
#include "core/storage/queries.hpp"
#include "core/sync/mirror_transaction.hpp"
#include "core/sync/resource_scan.hpp"
#include "core/sync/watch_handlers.hpp"
#include "core/util/error.hpp"

#include <functional>
#include <set>
#include <system_error>

namespace korvella {
namespace fs = std::filesystem;
namespace {

enum class Reported { Created, Changed, Deleted };

// Whether the resource stands on disk as the scan would read it: a file (through links) for the
// file kinds, an image file with an image extension, a folder for a RAG space. Throws when the
// disk cannot tell (a folder on the way that may not be searched), so that nothing is deleted.
bool isPresent(const PathClass& path, const std::string& onDisk) {
  std::error_code ec;
  fs::file_status status = fs::status(onDisk, ec);
  if (status.type() == fs::file_type::not_found) return false;
  if (ec) throw Error(files::describeFailure("Reading", onDisk, files::systemReason(ec)));
  if (path.type == ResourceKind::Rag && !path.spaceName) return fs::is_directory(status);
  if (path.type == ResourceKind::Image && !isImageFile(path.name)) return false;
  return fs::is_regular_file(status);
}

void runPresent(WatchContext& watch, const PathClass& path, const std::string& onDisk, Reported reported) {
  bool created = reported == Reported::Created;
  switch (path.type) {
    case ResourceKind::Block:
      return created ? syncBlockCreated(watch, onDisk) : syncBlockChanged(watch, onDisk);
    case ResourceKind::Tool:
      return created ? syncToolCreated(watch, onDisk) : syncToolChanged(watch, onDisk);
    case ResourceKind::ResponseFormat:
      return created ? syncResponseFormatCreated(watch, onDisk) : syncResponseFormatChanged(watch, onDisk);
    case ResourceKind::Csv:
      return created ? syncCsvCreated(watch, onDisk) : syncCsvChanged(watch, onDisk);
    case ResourceKind::Composition:
      return created ? syncCompositionCreated(watch, onDisk) : syncCompositionChanged(watch, onDisk);
    case ResourceKind::Rag:
      return created ? syncRagCreated(watch, path) : syncRagChanged(watch, path);
    case ResourceKind::Image:
      // Created and changed alike: a missing row is added, a row of other bytes refreshed.
      return syncImageCreated(watch, onDisk);
  }
}

void runAbsent(WatchContext& watch, const PathClass& path) {
  switch (path.type) {
    case ResourceKind::Block:
      return syncBlockDeleted(watch, path.name);
    case ResourceKind::Tool:
      return syncToolDeleted(watch, path.name);
    case ResourceKind::ResponseFormat:
      return syncResponseFormatDeleted(watch, path.name);
    case ResourceKind::Csv:
      return syncCsvDeleted(watch, path.name);
    case ResourceKind::Composition:
      return syncCompositionDeleted(watch, path.name);
    case ResourceKind::Rag:
      return syncRagDeleted(watch, path);
    case ResourceKind::Image:
      return syncImageDeleted(watch, path.name);
  }
}

std::optional<ResourceKind> kindFolderAt(const DataFolder& folder, const std::string& path) {
  std::string base = normalizePath(folder.getBasePath().string());
  for (const auto& dir : RESOURCE_DIRS) {
    if (path == base + "/" + dir.folder) return dir.kind;
  }
  return std::nullopt;
}

void dispatch(WatchContext& watch, const std::string& path, Reported reported) {
  std::string normalized = normalizePath(path);
  if (auto kind = kindFolderAt(watch.folder, normalized)) return syncKindFolder(watch, *kind);
  auto classified = classifyPath(watch.folder, normalized);
  if (!classified) return;
  bool present = isPresent(*classified, normalized);
  if (!present) {
    // A composition's rows carry its chat sessions, which live nowhere else: only a removal that
    // the disk still confirms deletes them. A created or changed file found absent is one that a
    // program saves by deleting and writing it again; the event of its new file follows.
    if (classified->type == ResourceKind::Composition && reported != Reported::Deleted) return;
    return runAbsent(watch, *classified);
  }
  runPresent(watch, *classified, normalized, reported == Reported::Deleted ? Reported::Changed : reported);
}

// One entry of a folder-wide reconciliation, in a savepoint of its own: a failing entry is a
// warning and leaves its rows, and the others go on.
void runEntry(WatchContext& watch, const std::string& path, const std::function<void()>& work) {
  ReloadRequest before = watch.reload;
  try {
    MirrorTransaction entry(watch.db);
    work();
    entry.commit();
  } catch (const std::exception& error) {
    watch.reload = std::move(before);
    watch.events.console("warn", "Watcher sync error for " + path + ": " + error.what());
  }
}

std::vector<std::string> rowNames(const Json& rows, const char* column) {
  std::vector<std::string> names;
  for (const Json& row : rows) names.push_back(row[column].get<std::string>());
  return names;
}

// The names the folder lists and the names the rows hold; each is then handled as present or
// absent on its own.
struct FolderEntries {
  std::vector<std::string> listed;  // file or folder names
  std::vector<std::string> stored;  // resource names (image file names)
};

FolderEntries entriesOf(WatchContext& watch, ResourceKind kind) {
  switch (kind) {
    case ResourceKind::Rag:
      return {listRagSpaceDirs(watch.folder), rowNames(getRagSpaces(watch.db), "name")};
    case ResourceKind::Image:
      return {listImageFiles(watch.folder), rowNames(getImages(watch.db), "filename")};
    case ResourceKind::Block:
      return {listKindFiles(watch.folder, kind), rowNames(getBlocks(watch.db), "name")};
    case ResourceKind::Tool:
      return {listKindFiles(watch.folder, kind), rowNames(getTools(watch.db), "name")};
    case ResourceKind::ResponseFormat:
      return {listKindFiles(watch.folder, kind), rowNames(getResponseFormats(watch.db), "name")};
    case ResourceKind::Csv:
      return {listKindFiles(watch.folder, kind), rowNames(getCsvs(watch.db), "name")};
    case ResourceKind::Composition:
      return {listKindFiles(watch.folder, kind), rowNames(getCompositions(watch.db), "name")};
  }
  return {};
}

}  // namespace

void syncFileCreated(WatchContext& watch, const std::string& path) {
  dispatch(watch, path, Reported::Created);
}
void syncFileChanged(WatchContext& watch, const std::string& path) {
  dispatch(watch, path, Reported::Changed);
}
void syncFileDeleted(WatchContext& watch, const std::string& path) {
  dispatch(watch, path, Reported::Deleted);
}

void attemptQuietly(WatchContext& watch, const std::function<void()>& work) {
  ReloadRequest before = watch.reload;
  try {
    MirrorTransaction attempt(watch.db);
    work();
    attempt.commit();
  } catch (const std::exception&) {
    watch.reload = std::move(before);
  }
}

void claimFreedName(WatchContext& watch, const std::string& name) {
  if (!isSafeResourceName(name)) return;
  const ResourceKind kinds[] = {ResourceKind::Block, ResourceKind::Tool, ResourceKind::ResponseFormat,
                                ResourceKind::Rag, ResourceKind::Csv};
  for (ResourceKind kind : kinds) {
    if (!isNameAvailable(watch.db, name)) return;
    PathClass waiting{kind, name, std::nullopt};
    attemptQuietly(watch, [&] {
      std::string path =
          normalizePath((watch.folder.getResourceDir(kind) / (name + kindFileExtension(kind))).string());
      if (isPresent(waiting, path)) runPresent(watch, waiting, path, Reported::Created);
    });
  }
}

void syncKindFolder(WatchContext& watch, ResourceKind kind) {
  // A folder that cannot be listed fails here, before any row is touched.
  FolderEntries entries = entriesOf(watch, kind);
  std::string dir = normalizePath(watch.folder.getResourceDir(kind).string());
  std::string extension = kindFileExtension(kind);
  std::set<std::string> listedNames;
  for (const std::string& entry : entries.listed) {
    std::string path = dir + "/" + entry;
    listedNames.insert(fileNameToResourceName(entry, extension));
    runEntry(watch, path, [&] { syncFileChanged(watch, path); });
  }
  for (const std::string& name : entries.stored) {
    if (listedNames.count(name)) continue;
    std::string path = dir + "/" + name + extension;
    runEntry(watch, path, [&] { syncFileDeleted(watch, path); });
  }
}

}  // namespace korvella
