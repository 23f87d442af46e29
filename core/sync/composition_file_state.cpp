/*
 * Tracks, per composition, the state its Markdown file was last known to have and whether the
 * database holds edits that file lacks. An edit sets the mark and keeps the known file state; a
 * completed match stores a new state and clears the mark. writeUnwrittenCompositions later
 * compares the kept state with the disk and writes the file, leaves it alone or saves a conflict
 * copy, then empties the table. ensureCompositionFileStateTable has to run before the functions
 * that use the table.
 */
#include "core/sync/composition_file_state.hpp"

#include "core/context/event_sink.hpp"
#include "core/files/file_io.hpp"
#include "core/files/path_state.hpp"
#include "core/storage/database.hpp"
#include "core/storage/queries.hpp"

#include <algorithm>
#include <exception>

namespace korvella {
namespace {

// Tool name -> enabled, for each link whose tool still exists, in the links' order.
Json linkedTools(Database& db, const Json& links) {
  Json tools = Json::object();
  for (const Json& link : links) {
    std::optional<Json> tool = getToolById(db, link["tool_id"].get<std::string>());
    // A stored 1 gives true and any other value false. The tools are keyed by name, so the file
    // does not depend on database ids.
    if (tool) tools[(*tool)["name"].get<std::string>()] = link["enabled"] == 1;
  }
  return tools;
}

Json variableMapping(const Json& variables) {
  Json mapping = Json::object();
  for (const Json& variable : variables) mapping[variable["name"].get<std::string>()] = variable["value"];
  return mapping;
}

// Gathers what the file's settings need from the composition's row, its tool links and its
// variables. The model settings are copied as Json, so a NULL column stays null, whereas the two
// timestamps must be texts or the conversion throws.
CompositionSettings settingsOf(Database& db, const Json& row) {
  CompositionSettings settings;
  std::string id = row["id"].get<std::string>();
  settings.model = row["model"];
  settings.temperature = row["temperature"];
  settings.top_p = row["top_p"];
  settings.max_tokens = row["max_tokens"];
  settings.response_format = row["response_format"];
  settings.tools = linkedTools(db, getCompositionToolLinks(db, id));
  settings.variables = variableMapping(getVariables(db, id));
  settings.created = row["created_at"].get<std::string>();
  settings.updated = row["updated_at"].get<std::string>();
  return settings;
}

std::vector<ParsedMessage> messagesOf(Database& db, const std::string& compositionId) {
  std::vector<ParsedMessage> messages;
  for (const Json& message : getCompositionMessages(db, compositionId)) {
    messages.push_back({message["role"].get<std::string>(), message["content"]});
  }
  return messages;
}

// Gives folder and file name only, as in folder/Notes.md, so the console message leaves out where
// the data folder lies.
std::string compositionPathText(const std::filesystem::path& path) {
  return std::string(resourceFolderName(ResourceKind::Composition)) + "/" + path.filename().string();
}

}  // namespace

// The foreign key ties each row to its composition, so the cascade removes the state together with
// the composition.
void ensureCompositionFileStateTable(Database& database) {
  database.execute(
      "CREATE TABLE IF NOT EXISTS korvella_composition_file ("
      " composition_id TEXT PRIMARY KEY REFERENCES composition(id) ON DELETE CASCADE,"
      " file TEXT NOT NULL,"
      " unwritten INTEGER NOT NULL)");
}

std::optional<CompositionFileState> getCompositionFileState(Database& database,
                                                            const std::string& compositionId) {
  Json rows =
      database.select("SELECT file, unwritten FROM korvella_composition_file WHERE composition_id = $1",
                      Json::array({compositionId}));
  if (rows.empty()) return std::nullopt;
  return CompositionFileState{rows[0]["file"].get<std::string>(), rows[0]["unwritten"] != 0};
}

// Records that the database is ahead of the file. The file state kept is the one known before the
// edit, because the later comparison needs it to notice a change made outside.
void markCompositionUnwritten(Database& database, const DataFolder& folder,
                              const std::string& compositionId) {
  std::optional<CompositionFileState> state = getCompositionFileState(database, compositionId);
  // Already marked: the state kept at the first edit stays the baseline for all edits that follow
  // until the file is written.
  if (state && state->unwritten) return;
  std::string file;
  if (state) {
    // The recorded state is kept and the disk is not looked at. Say the file was matched at state
    // A and then changed outside to B: keeping A lets the later comparison see the difference,
    // while taking B would make it look unchanged and the write would replace the outside change.
    file = state->file;
  } else {
    // With no state recorded yet, the file as it stands now becomes the baseline. A missing
    // composition gets no row, which the foreign key would not accept.
    std::optional<Json> row = getCompositionById(database, compositionId);
    if (!row) return;
    try {
      file = pathStateOf(
          folder.resourcePath(ResourceKind::Composition, (*row)["name"].get<std::string>(), ".md"));
    } catch (const std::exception&) {
      // The edit is stored all the same; its write then takes whatever stands there as changed.
      file = "unknown";
    }
  }
  database.execute(
      "INSERT INTO korvella_composition_file (composition_id, file, unwritten) VALUES ($1, $2, 1) "
      "ON CONFLICT (composition_id) DO UPDATE SET file = excluded.file, unwritten = 1",
      Json::array({compositionId, file}));
}

// For use once file and database agree: fileState becomes the new baseline and the mark is
// cleared.
void setCompositionFileMatched(Database& database, const std::string& compositionId,
                               const std::string& fileState) {
  database.execute(
      "INSERT INTO korvella_composition_file (composition_id, file, unwritten) VALUES ($1, $2, 0) "
      "ON CONFLICT (composition_id) DO UPDATE SET file = excluded.file, unwritten = 0",
      Json::array({compositionId, fileState}));
}

// The ids are collected into a list first, so a caller can change the table while working through
// them.
std::vector<std::string> getUnwrittenCompositionIds(Database& database) {
  std::vector<std::string> ids;
  for (const Json& row :
       database.select("SELECT composition_id FROM korvella_composition_file WHERE unwritten = 1 "
                       "ORDER BY composition_id")) {
    ids.push_back(row["composition_id"].get<std::string>());
  }
  return ids;
}

void forgetCompositionFileStates(Database& database) {
  database.execute("DELETE FROM korvella_composition_file");
}

std::optional<StoredComposition> loadStoredComposition(Database& database, const std::string& compositionId) {
  std::optional<Json> row = getCompositionById(database, compositionId);
  if (!row) return std::nullopt;
  return StoredComposition{(*row)["name"].get<std::string>(), settingsOf(database, *row),
                           messagesOf(database, compositionId)};
}

// The order of the tests matters. With A recorded, a file still at A is Unchanged and may be
// overwritten. A file now at B is Current if the stored composition's own text also gives B, so
// there is nothing left to write. Otherwise someone else's content is there, and it is Changed.
UnwrittenFile compareUnwrittenFile(const CompositionFileState& state, const std::string& fileState,
                                   const StoredComposition& stored) {
  if (fileState == state.file) return UnwrittenFile::Unchanged;
  if (fileState == fileStateOf(stored.text())) return UnwrittenFile::Current;
  return UnwrittenFile::Changed;
}

namespace {

// The name followed by suffix, the name cut short (at a character's start) where the whole would
// be too long for a file name: a composition whose name is near the limit keeps its copy too.
std::string conflictName(const std::string& name, const std::string& suffix) {
  // Were the limit 100 bytes, the 9 bytes of "-conflict" would leave 91 for the name. If byte 91
  // is a UTF-8 continuation byte, the loop steps back to the start of that character, which is
  // then dropped whole. A name that fits is kept entire and the loop does not run.
  std::size_t cut = std::min(name.size(), maxNameBytes(".md") - suffix.size());
  while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut) + suffix;
}

}  // namespace

std::filesystem::path saveConflictCopy(Database& database, const DataFolder& folder, EventSink& events,
                                       const StoredComposition& stored) {
  std::string name = conflictName(stored.name, "-conflict");
  // A name has to be free both in the database and on disk, or the copy would collide with another
  // composition or replace a file. For "Notes" the tries are Notes-conflict, Notes-conflict-2,
  // Notes-conflict-3 and so on, each built from the original name so that suffixes do not pile up.
  for (int n = 2; !isCompositionNameAvailable(database, name) ||
                  files::exists(folder.resourcePath(ResourceKind::Composition, name, ".md"));
       ++n) {
    name = conflictName(stored.name, "-conflict-" + std::to_string(n));
  }
  // Only a file is written; no composition row is added here, and the original file is not
  // touched.
  std::filesystem::path copy = writeCompositionFile(folder, name, stored.settings, stored.messages);
  std::filesystem::path original = folder.resourcePath(ResourceKind::Composition, stored.name, ".md");
  events.console("warn",
                 compositionPathText(original) +
                     " was changed outside the application before its latest changes here were written: "
                     "the file was kept, and those changes were saved as " +
                     compositionPathText(copy));
  return copy;
}

void writeUnwrittenCompositions(Database& database, const DataFolder& folder, EventSink& events) {
  for (const std::string& id : getUnwrittenCompositionIds(database)) {
    // The try stands inside the loop, so one composition that fails is reported and the others
    // still get their turn.
    try {
      std::optional<StoredComposition> stored = loadStoredComposition(database, id);
      std::optional<CompositionFileState> state = getCompositionFileState(database, id);
      if (!stored || !state) continue;
      std::filesystem::path path = folder.resourcePath(ResourceKind::Composition, stored->name, ".md");
      switch (compareUnwrittenFile(*state, pathStateOf(path), *stored)) {
        case UnwrittenFile::Unchanged:
          writeCompositionFile(folder, stored->name, stored->settings, stored->messages);
          break;
        case UnwrittenFile::Current:
          break;
        case UnwrittenFile::Changed:
          saveConflictCopy(database, folder, events, *stored);
          break;
      }
    } catch (const std::exception& error) {
      events.console("warn", std::string("Failed to persist composition to file: ") + error.what());
    }
  }
  // Rows without the mark go too, so the next edit of any composition takes its baseline from the
  // disk.
  forgetCompositionFileStates(database);
}

}  // namespace korvella
