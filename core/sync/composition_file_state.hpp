#pragma once
// What the database knows of each composition's file, so that an acknowledged edit survives a
// crash and an outside edit is never overwritten by a write that was still waiting.
//
// One row per composition in `korvella_composition_file`, a table of its own beside the migrated
// schema (created by initDb; the migrations are fixed byte for byte): `file` is the state of the
// file (pathStateOf) when the rows last matched it, and `unwritten` says that the rows have since
// taken changes the file lacks. A service sets `unwritten` in the same transaction as its edit;
// the writer clears it after the file write. A row goes with its composition (foreign key).
//
// A file whose state is no longer `file` while `unwritten` is set was changed by someone else in
// the meantime: the file is kept (files are the source of truth, and that edit is as much the
// user's as ours), and the rows' version is saved beside it as "<name>-conflict.md" (then
// "-conflict-2" and on), so that neither side is lost; a console warning names both.
//
// Core loop only; synchronous.

#include "core/files/composition_file.hpp"
#include "core/files/data_folder.hpp"

#include <optional>
#include <string>
#include <vector>

namespace korvella {

class Database;
class EventSink;

void ensureCompositionFileStateTable(Database& database);

struct CompositionFileState {
  std::string file;  // pathStateOf the file when the rows last matched it ("" for none)
  bool unwritten = false;
};
std::optional<CompositionFileState> getCompositionFileState(Database& database,
                                                            const std::string& compositionId);

// The rows just took a change that the file lacks. Keeps the state of an earlier mark; else the
// state the rows last matched, or (never matched in this run) what the file holds now.
void markCompositionUnwritten(Database& database, const DataFolder& folder, const std::string& compositionId);
// The rows and the file agree now; fileState is what the file holds.
void setCompositionFileMatched(Database& database, const std::string& compositionId,
                               const std::string& fileState);
// The ids of the compositions whose rows hold changes their files lack.
std::vector<std::string> getUnwrittenCompositionIds(Database& database);
// Drops every state: at start-up, before reconciliation may change any row.
void forgetCompositionFileStates(Database& database);

// A composition's file as its rows would write it.
struct StoredComposition {
  std::string name;
  CompositionSettings settings;
  std::vector<ParsedMessage> messages;
  std::string text() const { return serializeCompositionFile(settings, messages); }
};
std::optional<StoredComposition> loadStoredComposition(Database& database, const std::string& compositionId);

// How a file that is about to take the rows' unwritten changes stands.
enum class UnwrittenFile {
  Unchanged,  // as the rows last matched it: write the rows
  Current,    // holds the rows' version already (written just before a crash)
  Changed,    // changed by someone else: keep it, save the rows as a conflict copy
};
UnwrittenFile compareUnwrittenFile(const CompositionFileState& state, const std::string& fileState,
                                   const StoredComposition& stored);

// Writes the stored version under a free "<name>-conflict" name and warns; gives the file's path.
std::filesystem::path saveConflictCopy(Database& database, const DataFolder& folder, EventSink& events,
                                       const StoredComposition& stored);

// At start-up, before reconciliation: the unwritten changes of the last run reach their files
// (or their conflict copies), then every state is dropped. A failure is a console warning.
void writeUnwrittenCompositions(Database& database, const DataFolder& folder, EventSink& events);

}  // namespace korvella
