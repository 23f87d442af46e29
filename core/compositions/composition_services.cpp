#include "core/compositions/composition_services.hpp"

#include "core/compositions/composition_writer.hpp"
#include "core/context/core_context.hpp"
#include "core/files/composition_file.hpp"
#include "core/files/file_io.hpp"
#include "core/files/path_state.hpp"
#include "core/storage/database.hpp"
#include "core/storage/identifiers.hpp"
#include "core/storage/names.hpp"
#include "core/storage/queries.hpp"
#include "core/storage/transaction.hpp"
#include "core/sync/composition_file_state.hpp"
#include "core/util/error.hpp"

#include <functional>
#include <optional>

namespace korvella {
namespace {

// Runs the edit, marks the composition unwritten in the same transaction, then schedules its write.
template <typename Edit>
auto editComposition(CoreContext& core, const std::function<std::optional<std::string>()>& compositionOf,
                     Edit edit) {
  Database& db = core.db();
  // The edit and its unwritten mark commit together: no acknowledged edit is ever in the database
  // without the mark that gets it to its file, at the latest at the next start.
  Transaction transaction(db, "korvella_edit");
  std::optional<std::string> compositionId = compositionOf();
  auto result = edit(db);
  if (compositionId) markCompositionUnwritten(db, core.dataFolder(), *compositionId);
  transaction.commit();
  if (compositionId) core.compositionWriter().debouncedPersistComposition(*compositionId);
  return result;
}

}  // namespace

Json createComposition(CoreContext& core, const std::string& name, const std::string& model) {
  std::string storedName = normalizeName(name);
  if (storedName.empty()) storedName = "untitled";
  checkNewResourceName(storedName, ".md");
  Database& db = core.db();
  // A file without a row (one the scan could not read, or one the watch has not reported yet)
  // holds the name too: writing the new composition there would replace it.
  if (!isCompositionNameAvailable(db, storedName) ||
      files::exists(core.dataFolder().resourcePath(ResourceKind::Composition, storedName, ".md"))) {
    throw Error("Name already in use");
  }
  std::string id = uuid();
  std::string t = now();
  CompositionSettings settings;
  settings.model = model;
  settings.created = t;
  settings.updated = t;
  auto path = writeCompositionFile(core.dataFolder(), storedName, settings, {});
  core.ignoreMarks().ignoreNextChange(path);
  CompositionRowSettings row;
  row.model = model;
  insertComposition(db, id, storedName, row, t, t);
  setCompositionFileMatched(db, id, pathStateOf(path));
  return Json{{"id", id},
              {"name", storedName},
              {"model", model},
              {"temperature", 1},
              {"max_tokens", nullptr},
              {"top_p", 1},
              {"response_format", nullptr},
              {"created_at", t},
              {"updated_at", t}};
}

void updateComposition(CoreContext& core, const std::string& compositionId, const Json& changes) {
  checkCompositionChanges(changes);
  if (changes.empty()) return;
  editComposition(
      core, [&] { return std::optional(compositionId); },
      [&](Database& db) {
        updateComposition(db, compositionId, changes, now());
        return 0;
      });
}

void deleteComposition(CoreContext& core, const std::string& compositionId) {
  core.compositionWriter().clearCompositionTimer(compositionId);
  Database& db = core.db();
  if (std::optional<Json> row = getCompositionById(db, compositionId)) {
    try {
      auto path = deleteCompositionFile(core.dataFolder(), (*row)["name"].get<std::string>());
      core.ignoreMarks().ignoreNextChange(path);
    } catch (const std::exception&) {
      // The row goes all the same; a file that could not be removed is read again at the next start.
    }
  }
  deleteCompositionById(db, compositionId);
}

Json createCompositionMessage(CoreContext& core, const std::string& compositionId, const std::string& role,
                              const Json& parts) {
  checkContentParts(parts);
  std::string id = uuid();
  std::int64_t position = editComposition(
      core, [&] { return std::optional(compositionId); },
      [&](Database& db) {
        std::int64_t next = getMaxMessagePosition(db, compositionId);
        insertCompositionMessage(db, id, compositionId, next, role, stringifyJs(parts));
        return next;
      });
  return Json{{"id", id},
              {"composition_id", compositionId},
              {"position", position},
              {"role", role},
              {"content", parts}};
}

void updateCompositionMessage(CoreContext& core, const std::string& messageId, const Json& parts) {
  checkContentParts(parts);
  editComposition(
      core,
      [&]() -> std::optional<std::string> {
        std::optional<std::string> compositionId = getMessageCompositionId(core.db(), messageId);
        // An editor holding a message that was deleted, or read again from its file under a new
        // id, must learn that its text was not stored.
        if (!compositionId) throw Error("Message not found");
        return compositionId;
      },
      [&](Database& db) {
        updateCompositionMessageContent(db, messageId, stringifyJs(parts));
        return 0;
      });
}

void deleteCompositionMessage(CoreContext& core, const std::string& messageId) {
  editComposition(
      core, [&] { return getMessageCompositionId(core.db(), messageId); },
      [&](Database& db) {
        deleteCompositionMessageById(db, messageId);
        return 0;
      });
}

void setToolLink(CoreContext& core, const std::string& compositionId, const std::string& toolId,
                 bool enabled) {
  editComposition(
      core, [&] { return std::optional(compositionId); },
      [&](Database& db) {
        upsertToolLink(db, compositionId, toolId, enabled);
        return 0;
      });
}

Json upsertVariable(CoreContext& core, const std::string& compositionId, const std::string& name,
                    const std::string& value) {
  return editComposition(
      core, [&] { return std::optional(compositionId); },
      [&](Database& db) { return upsertVariable(db, uuid(), compositionId, name, value); });
}

}  // namespace korvella
