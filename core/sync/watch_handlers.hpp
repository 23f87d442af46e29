#pragma once
// What the live watch does with one debounced path: the dispatchers classify it and run the
// handler of its kind, which brings the rows of that one resource in line with the disk.
//
// The event kind is a hint; the disk decides. A created or changed path whose resource is gone
// (renamed away, replaced by a folder) runs the deleted handler (a composition excepted: its
// rows, chat sessions included, go only for a removal whose file is still gone, and the watcher
// reports a removal for every path that ends up empty), and a removed path whose resource is
// there again runs the changed handler, so that whatever order a storm of edits
// reports its events in, the database ends as a fresh reconciliation of the folder would leave
// it. Created and changed handlers write the row whether or not it existed; a name that another
// kind holds inserts nothing, silently (the next start reports the clash). A file that cannot be
// read fails the handler and leaves its row. An event on a kind folder itself (moved away,
// copied in) reconciles every entry of that kind.
//
// Core loop only; the caller holds the transaction, logs a failure and tells the page to reload.

#include "core/context/event_sink.hpp"
#include "core/files/data_folder.hpp"
#include "core/sync/path_class.hpp"
#include "core/util/json.hpp"

#include <functional>
#include <string>
#include <vector>

namespace korvella {

class Database;

// The page's reloads that a handler's work calls for.
struct ReloadRequest {
  bool resources = false;                      // the six resource lists
  bool compositions = false;                   // the composition list
  std::vector<Json> activeCompositionChanges;  // {compositionId (null: deleted), name}

  void merge(ReloadRequest other);
  bool empty() const { return !resources && !compositions && activeCompositionChanges.empty(); }
};

struct WatchContext {
  Database& db;
  const DataFolder& folder;
  EventSink& events;  // warnings of entries that fail inside a folder-wide reconciliation
  ReloadRequest reload;
};

void syncFileCreated(WatchContext& watch, const std::string& path);
void syncFileChanged(WatchContext& watch, const std::string& path);
void syncFileDeleted(WatchContext& watch, const std::string& path);

// Reconciles every file and row of one kind with its folder (an event on the folder itself).
void syncKindFolder(WatchContext& watch, ResourceKind kind);

// After a row of the shared name space (blocks, tools, response formats, RAG spaces, CSV tables)
// was deleted: a file of that name that another kind's clash kept out takes it now, the kinds
// tried in reconciliation order.
void claimFreedName(WatchContext& watch, const std::string& name);
// After a tool row was inserted: the compositions whose files name the tool get their link
// (a tool file deleted and written again loses its links with its old row). A composition whose
// rows hold edits not yet written gets only that link, so that the file does not undo them.
void relinkCompositionsToTool(WatchContext& watch, const std::string& toolName);

// Runs work in a savepoint of its own; a failure rolls back just that work, and is dropped (it
// belongs to another resource, whose own event or the next start reports it).
void attemptQuietly(WatchContext& watch, const std::function<void()>& work);

void syncBlockCreated(WatchContext& watch, const std::string& path);
void syncBlockChanged(WatchContext& watch, const std::string& path);
void syncBlockDeleted(WatchContext& watch, const std::string& name);
void syncToolCreated(WatchContext& watch, const std::string& path);
void syncToolChanged(WatchContext& watch, const std::string& path);
void syncToolDeleted(WatchContext& watch, const std::string& name);
void syncResponseFormatCreated(WatchContext& watch, const std::string& path);
void syncResponseFormatChanged(WatchContext& watch, const std::string& path);
void syncResponseFormatDeleted(WatchContext& watch, const std::string& name);
void syncCsvCreated(WatchContext& watch, const std::string& path);
void syncCsvChanged(WatchContext& watch, const std::string& path);
void syncCsvDeleted(WatchContext& watch, const std::string& name);

// A composition's created and changed handlers keep the ids of its messages and variables where
// they still stand, and ask the page to bring an open editor in line when anything changed.
void syncCompositionCreated(WatchContext& watch, const std::string& path);
void syncCompositionChanged(WatchContext& watch, const std::string& path);
void syncCompositionDeleted(WatchContext& watch, const std::string& name);

// A RAG space (no spaceName) is brought in line with its folder, documents included; a document
// is read first and then replaces the rows of its name in its space.
void syncRagCreated(WatchContext& watch, const PathClass& path);
void syncRagChanged(WatchContext& watch, const PathClass& path);
void syncRagDeleted(WatchContext& watch, const PathClass& path);

// An image file whose row exists only refreshes the row's digest and size when its bytes
// changed. Failures after the file name is known are dropped without a message.
void syncImageCreated(WatchContext& watch, const std::string& path);
void syncImageDeleted(WatchContext& watch, const std::string& fileName);

}  // namespace korvella
