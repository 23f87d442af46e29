// The writer's one write: the composition's whole file rebuilt from the database, unless the file
// changed outside since the rows last matched it.

#include "core/compositions/composition_writer.hpp"
#include "core/context/core_context.hpp"
#include "core/files/path_state.hpp"
#include "core/storage/queries.hpp"
#include "core/sync/composition_file_state.hpp"
#include "core/sync/composition_rewrite.hpp"
#include "core/sync/mirror_transaction.hpp"

namespace korvella {
namespace {

// The file was changed outside while the rows waited to be written: the rows' version goes to a
// conflict copy (which the watch then reads in as a composition of its own), and the rows take
// the file, as the watch would have them do once it reports the change.
void keepOutsideChange(CoreContext& core, const std::string& compositionId, const StoredComposition& stored,
                       const std::filesystem::path& path, const std::string& fileState) {
  Database& db = core.db();
  saveConflictCopy(db, core.dataFolder(), core.events, stored);
  MirrorTransaction transaction(db);
  if (fileState.rfind("file:", 0) == 0) {
    CompositionFile file = readCompositionFile(path);
    if (std::optional<Json> row = getCompositionById(db, compositionId)) {
      rewriteCompositionRows(db, *row, file.parsed, toolIdsByName(db));
    }
  }
  // A removed file: the watch's removal (or the next start) takes the rows.
  setCompositionFileMatched(db, compositionId, fileState);
  transaction.commit();
  core.events.emit(events::kCompositionsChanged, nullptr);
  core.events.emit(events::kActiveCompositionChanged,
                   Json{{"compositionId", compositionId}, {"name", stored.name}});
}

}  // namespace

void persistCompositionToFile(CoreContext& core, const std::string& compositionId) {
  Database& db = core.db();
  std::optional<CompositionFileState> state = getCompositionFileState(db, compositionId);
  if (!state || !state->unwritten) return;  // nothing the file lacks (the watch may have settled it)
  std::optional<StoredComposition> stored = loadStoredComposition(db, compositionId);
  if (!stored) return;
  std::filesystem::path path = core.dataFolder().resourcePath(ResourceKind::Composition, stored->name, ".md");
  std::string fileState = pathStateOf(path);
  switch (compareUnwrittenFile(*state, fileState, *stored)) {
    case UnwrittenFile::Changed:
      return keepOutsideChange(core, compositionId, *stored, path, fileState);
    case UnwrittenFile::Current:
      break;
    case UnwrittenFile::Unchanged: {
      std::string text = stored->text();
      core.dataFolder().writeFile(path, text);
      fileState = fileStateOf(text);
      core.ignoreMarks().ignoreNextChange(path);
      break;
    }
  }
  setCompositionFileMatched(db, compositionId, fileState);
}

}  // namespace korvella
