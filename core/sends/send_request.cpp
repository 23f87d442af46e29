#include "core/sends/send_request.hpp"

#include "core/storage/queries.hpp"

namespace korvella {

std::string missingVariablesRefusal(const std::vector<std::string>& names) {
  std::string text = "Set values for: ";
  for (std::size_t i = 0; i < names.size(); ++i) text += (i > 0 ? ", [[" : "[[") + names[i] + "]]";
  return text;
}

std::string invalidResponseFormatRefusal(const std::string& name) {
  return "Invalid JSON in response format \"" + name + "\"";
}

Json buildToolDefinitions(Database& database, const std::vector<ToolLinkChoice>& links) {
  Json definitions = Json::array();
  for (const auto& link : links) {
    if (!link.enabled) continue;
    auto tool = getToolById(database, link.toolId);
    if (!tool) continue;
    Json function = {{"name", (*tool)["name"]},
                     {"description", (*tool)["description"]},
                     {"parameters", parseJson((*tool)["parameters"].get<std::string>())}};
    definitions.push_back(Json{{"type", "function"}, {"function", std::move(function)}});
  }
  return definitions;
}

ResponseFormatChoice buildResponseFormat(Database& database, const std::optional<std::string>& name) {
  if (!name || name->empty()) return {};
  auto row = getResponseFormatByName(database, *name);
  if (!row) return {};
  Json schema = tryParseJson((*row)["content"].get<std::string>());
  if (schema.is_discarded()) return {std::nullopt, invalidResponseFormatRefusal(*name)};
  Json jsonSchema = {{"name", *name}, {"strict", true}, {"schema", std::move(schema)}};
  return {Json{{"type", "json_schema"}, {"json_schema", std::move(jsonSchema)}}, std::nullopt};
}

}  // namespace korvella
