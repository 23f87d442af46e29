// The watcher's handlers of composition files. After any change to a composition's rows the page
// is told which composition it was (active-composition-changed), so that an editor showing it can
// read it again: the file won, and the editor's copy is stale.

#include "core/files/composition_file.hpp"
#include "core/files/path_state.hpp"
#include "core/storage/identifiers.hpp"
#include "core/storage/queries.hpp"
#include "core/sync/composition_file_state.hpp"
#include "core/sync/composition_rewrite.hpp"
#include "core/sync/resource_scan.hpp"
#include "core/sync/sync_rows.hpp"
#include "core/sync/watch_handlers.hpp"

namespace korvella {
namespace {

void noteChanged(WatchContext& watch, const Json& compositionId, const std::string& name) {
  watch.reload.activeCompositionChanges.push_back(Json{{"compositionId", compositionId}, {"name", name}});
}

// Whether the rows hold changes that their write still has to bring to the file: then a file that
// is still as the rows last matched it has nothing new (its event is of an earlier write of ours),
// and one that changed outside is kept, the rows' version going to a conflict copy.
bool rowsAreAhead(WatchContext& watch, const std::string& id, const std::string& fileState) {
  std::optional<CompositionFileState> state = getCompositionFileState(watch.db, id);
  if (!state || !state->unwritten) return false;
  std::optional<StoredComposition> stored = loadStoredComposition(watch.db, id);
  if (!stored) return false;
  switch (compareUnwrittenFile(*state, fileState, *stored)) {
    case UnwrittenFile::Unchanged:
      return true;
    case UnwrittenFile::Current:
      setCompositionFileMatched(watch.db, id, fileState);
      return true;
    case UnwrittenFile::Changed:
      saveConflictCopy(watch.db, watch.folder, watch.events, *stored);
      return false;
  }
  return false;
}

// Created and changed alike: a program that replaces the file whole reports a creation for a
// composition that has a row, and the row then takes the file's content.
void upsertComposition(WatchContext& watch, const std::string& path) {
  std::filesystem::path file(path);
  watch.folder.checkInside(file);
  std::string fileState = pathStateOf(file);
  CompositionFile composition = readCompositionFile(file);
  ToolIdsByName tools = toolIdsByName(watch.db);
  if (auto row = getCompositionByName(watch.db, composition.name)) {
    std::string id = (*row)["id"].get<std::string>();
    if (rowsAreAhead(watch, id, fileState)) return;
    watch.reload.compositions = true;
    if (rewriteCompositionRows(watch.db, *row, composition.parsed, tools)) {
      noteChanged(watch, (*row)["id"], composition.name);
    }
    setCompositionFileMatched(watch.db, id, fileState);
    return;
  }
  watch.reload.compositions = true;
  const CompositionSettings& settings = composition.parsed.settings;
  std::string id = uuid();
  insertComposition(watch.db, id, composition.name, rowSettingsFromFile(settings), settings.created,
                    settings.updated);
  insertCompositionChildren(watch.db, id, composition.parsed, tools);
  setCompositionFileMatched(watch.db, id, fileState);
  noteChanged(watch, id, composition.name);
}

}  // namespace

void syncCompositionCreated(WatchContext& watch, const std::string& path) { upsertComposition(watch, path); }

void syncCompositionChanged(WatchContext& watch, const std::string& path) { upsertComposition(watch, path); }

void relinkCompositionsToTool(WatchContext& watch, const std::string& toolName) {
  std::filesystem::path dir;
  std::vector<std::string> fileNames;
  try {
    dir = watch.folder.getResourceDir(ResourceKind::Composition);
    fileNames = listKindFiles(watch.folder, ResourceKind::Composition);
  } catch (const std::exception&) {
    return;  // the tool stays; the compositions' folder is reconciled at the next start
  }
  for (const std::string& fileName : fileNames) {
    std::string path = normalizePath((dir / fileName).string());
    attemptQuietly(watch, [&] {
      watch.folder.checkInside(path);
      // Only the compositions that name the tool: the others have nothing to gain.
      CompositionFile composition = readCompositionFile(path);
      const Json& tools = composition.parsed.settings.tools;
      if (!tools.contains(toolName)) return;
      std::optional<Json> row = getCompositionByName(watch.db, composition.name);
      std::optional<CompositionFileState> state =
          row ? getCompositionFileState(watch.db, (*row)["id"].get<std::string>()) : std::nullopt;
      if (!state || !state->unwritten) return upsertComposition(watch, path);
      // The rows hold edits still waiting for their write, which the file would undo: the file
      // gives back only the link that went with the tool's old row.
      std::optional<Json> tool = getToolByName(watch.db, toolName);
      if (!tool) return;
      upsertToolLink(watch.db, (*row)["id"].get<std::string>(), (*tool)["id"].get<std::string>(),
                     headerFlag(tools[toolName]));
      watch.reload.compositions = true;
      noteChanged(watch, (*row)["id"], composition.name);
    });
  }
}

void syncCompositionDeleted(WatchContext& watch, const std::string& name) {
  bool existed = getCompositionByName(watch.db, name).has_value();
  deleteCompositionByName(watch.db, name);
  watch.reload.compositions = true;
  if (existed) noteChanged(watch, nullptr, name);
}

}  // namespace korvella
