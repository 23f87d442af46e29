#include "core/compositions/composition_services.hpp"

#include "core/app/core_context.hpp"
#include "core/compositions/composition_writer.hpp"
#include "core/files/composition_file.hpp"
#include "core/storage/identifiers.hpp"
#include "core/storage/names.hpp"
#include "core/storage/queries.hpp"
#include "core/util/error.hpp"

namespace korvella {

Json createComposition(CoreContext& core, const std::string& name, const std::string& model) {
  std::string storedName = normalizeName(name);
  if (storedName.empty()) storedName = "untitled";
  Database& db = core.db();
  if (!isCompositionNameAvailable(db, storedName)) throw Error("Name already in use");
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
  updateComposition(core.db(), compositionId, changes, now());
  core.compositionWriter().debouncedPersistComposition(compositionId);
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
  Database& db = core.db();
  std::string id = uuid();
  std::int64_t position = getMaxMessagePosition(db, compositionId);
  insertCompositionMessage(db, id, compositionId, position, role, stringifyJs(parts));
  core.compositionWriter().debouncedPersistComposition(compositionId);
  return Json{{"id", id},
              {"composition_id", compositionId},
              {"position", position},
              {"role", role},
              {"content", parts}};
}

void updateCompositionMessage(CoreContext& core, const std::string& messageId, const Json& parts) {
  checkContentParts(parts);
  Database& db = core.db();
  std::optional<std::string> compositionId = getMessageCompositionId(db, messageId);
  // An editor holding a message that was deleted, or read again from its file under a new id,
  // must learn that its text was not stored.
  if (!compositionId) throw Error("Message not found");
  updateCompositionMessageContent(db, messageId, stringifyJs(parts));
  core.compositionWriter().debouncedPersistComposition(*compositionId);
}

void deleteCompositionMessage(CoreContext& core, const std::string& messageId) {
  Database& db = core.db();
  std::optional<std::string> compositionId = getMessageCompositionId(db, messageId);
  deleteCompositionMessageById(db, messageId);
  if (compositionId) core.compositionWriter().debouncedPersistComposition(*compositionId);
}

void setToolLink(CoreContext& core, const std::string& compositionId, const std::string& toolId,
                 bool enabled) {
  upsertToolLink(core.db(), compositionId, toolId, enabled);
  core.compositionWriter().debouncedPersistComposition(compositionId);
}

Json upsertVariable(CoreContext& core, const std::string& compositionId, const std::string& name,
                    const std::string& value) {
  Json row = upsertVariable(core.db(), uuid(), compositionId, name, value);
  core.compositionWriter().debouncedPersistComposition(compositionId);
  return row;
}

}  // namespace korvella
