/*
 * Turns a composition into what a send's requests carry, or into one refusal text. planSend makes
 * the cheap checks first, then resolves the messages, and last builds tools and response format
 * from the database; the first failing check supplies the refusal. Callers must look at the
 * refusal before using the rest of the plan.
 */
#include "core/sends/send_request.hpp"

#include "core/context/core_context.hpp"
#include "core/resolution/resolution.hpp"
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
    // A link may name a tool that is no longer stored; it is skipped without notice.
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
  // Unlike parseJson above, this marks bad text as discarded instead of throwing, which lets it
  // become a refusal.
  Json schema = tryParseJson((*row)["content"].get<std::string>());
  if (schema.is_discarded()) return {std::nullopt, invalidResponseFormatRefusal(*name)};
  Json jsonSchema = {{"name", *name}, {"strict", true}, {"schema", std::move(schema)}};
  return {Json{{"type", "json_schema"}, {"json_schema", std::move(jsonSchema)}}, std::nullopt};
}

asio::awaitable<SendPlan> planSend(CoreContext& core, const ActiveComposition& composition) {
  Database& database = core.db();
  const ResolveInput input = resolveInputOf(composition);
  auto missing = validateVariables(database, input);
  SendPlan plan;
  if (!missing.empty()) plan.refusal = missingVariablesRefusal(missing);
  // Missing variables take precedence, so an earlier refusal is not overwritten.
  if (!plan.refusal && composition.settings.model.empty()) plan.refusal = kSelectModelFirst;
  if (plan.refusal) co_return plan;
  try {
    auto resolved = co_await resolveComposition(core, input);
    plan.conversation = toJson(resolved);
  } catch (const std::exception& error) {
    plan.refusal = error.what();
  }
  if (plan.refusal) co_return plan;
  // Outside the try block on purpose of the contract: a parse error here reaches the caller as an
  // exception.
  plan.tools = buildToolDefinitions(database, composition.toolLinks);
  auto responseFormat = buildResponseFormat(database, composition.settings.responseFormat);
  // No refusal is set at this point, so none is lost. Conversation and tools are already filled
  // and stay so if this one refuses.
  plan.refusal = std::move(responseFormat.refusal);
  plan.responseFormat = std::move(responseFormat.format);
  co_return plan;
}

}  // namespace korvella
