/*
 * Builds the export record from a composition: the messages are resolved first, which may suspend,
 * and the rest is then filled in without a further suspension. The helpers each turn one list into
 * a JSON array in the list's own order. Only the tools are looked up in the database; the other
 * members come from the composition, its resolved texts and the clock.
 */
#include "core/export/export_composition.hpp"

#include "core/context/core_context.hpp"
#include "core/resolution/resolution.hpp"
#include "core/storage/identifiers.hpp"
#include "core/storage/tool_queries.hpp"
#include "core/util/error.hpp"

namespace korvella {
namespace {

Json messageEntries(const Json& messages, const std::vector<ResolvedMessage>& resolved) {
  Json entries = Json::array();
  // The two lists are paired by index, so resolved must not be longer than messages: indexing a
  // const array past its end is not checked.
  for (std::size_t i = 0; i < resolved.size(); ++i) {
    entries.push_back(Json{{"role", messages[i]["role"]},
                           {"content_source", messages[i]["content"]},
                           {"content_resolved", resolved[i].content}});
  }
  return entries;
}

Json variableEntries(const std::vector<VariableValue>& variables) {
  Json entries = Json::array();
  for (const auto& variable : variables) {
    // A variable without a value is written as null, which keeps it distinct from one set to the
    // empty text.
    entries.push_back(
        Json{{"name", variable.name}, {"value", variable.value ? Json(*variable.value) : Json(nullptr)}});
  }
  return entries;
}

// Disabled links are exported too; a link whose tool is gone is left out. Parameters that do not
// parse become an empty object rather than failing the export.
Json toolEntries(Database& database, const std::vector<ToolLinkChoice>& links) {
  Json entries = Json::array();
  for (const auto& link : links) {
    auto tool = getToolById(database, link.toolId);
    if (!tool) continue;
    // The stored parameters are JSON text; parsed, they nest in the record as a value instead of a
    // quoted string.
    Json parameters = tryParseJson((*tool)["parameters"].get<std::string>());
    if (parameters.is_discarded()) parameters = Json::object();
    entries.push_back(Json{{"name", (*tool)["name"]},
                           {"description", (*tool)["description"]},
                           {"parameters", std::move(parameters)},
                           {"enabled", link.enabled}});
  }
  return entries;
}

}  // namespace

asio::awaitable<Json> exportComposition(CoreContext& core, std::optional<ActiveComposition> composition) {
  // Thrown inside the coroutine, so the caller sees it on awaiting the result, not at the call
  // itself.
  if (!composition) throw Error(kNoActiveComposition);
  const ResolveInput input = resolveInputOf(*composition);
  auto resolved = co_await resolveComposition(core, input);
  const auto& settings = composition->settings;
  Json record = Json::object();
  record["name"] = composition->name;
  record["model"] = settings.model;
  record["temperature"] = settings.temperature;
  record["max_tokens"] = settings.maxTokens ? Json(*settings.maxTokens) : Json(nullptr);
  record["top_p"] = settings.topP;
  record["messages"] = messageEntries(composition->messages, resolved);
  record["variables"] = variableEntries(composition->variables);
  // db() throws when no database is open, so the export then fails even for a composition without
  // tool links.
  record["tools"] = toolEntries(core.db(), composition->toolLinks);
  record["exported_at"] = now();
  co_return record;
}

std::string exportText(const Json& record) { return stringifyJs(record, 2); }

}  // namespace korvella
