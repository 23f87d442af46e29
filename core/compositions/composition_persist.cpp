// Building a composition's whole file from the database.

#include "core/app/core_context.hpp"
#include "core/compositions/composition_writer.hpp"
#include "core/files/composition_file.hpp"
#include "core/storage/queries.hpp"

#include <vector>

namespace korvella {
namespace {

// Tool name -> enabled, for each link whose tool still exists, in the links' order.
Json linkedTools(Database& db, const Json& links) {
  Json tools = Json::object();
  for (const Json& link : links) {
    std::optional<Json> tool = getToolById(db, link["tool_id"].get<std::string>());
    if (tool) tools[(*tool)["name"].get<std::string>()] = link["enabled"] == 1;
  }
  return tools;
}

Json variableMapping(const Json& variables) {
  Json mapping = Json::object();
  for (const Json& variable : variables) mapping[variable["name"].get<std::string>()] = variable["value"];
  return mapping;
}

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

}  // namespace

void persistCompositionToFile(CoreContext& core, const std::string& compositionId) {
  Database& db = core.db();
  std::optional<Json> row = getCompositionById(db, compositionId);
  if (!row) return;
  CompositionSettings settings = settingsOf(db, *row);
  std::vector<ParsedMessage> messages = messagesOf(db, compositionId);
  auto path = writeCompositionFile(core.dataFolder(), (*row)["name"].get<std::string>(), settings, messages);
  core.ignoreMarks().ignoreNextChange(path);
}

}  // namespace korvella
