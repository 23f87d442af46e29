#include "core/model/model_commands.hpp"

#include "core/context/command_registry.hpp"
#include "core/context/core_context.hpp"
#include "core/model/openrouter_client.hpp"

namespace korvella {
namespace {

// fetchModels () → the sorted model list; it sends no credential, so no key is needed.
asio::awaitable<Json> fetchModelsCommand(CoreContext& core, CommandArgs args) {
  auto client = openRouterClient(core);
  auto models = co_await client.fetchModels();
  Json list = Json::array();
  for (const auto& model : models) list.push_back(toJson(model));
  co_return list;
}

}  // namespace

void registerModelCommands(CommandRegistry& registry, CoreContext& core) {
  registry.add("plugin:core|fetchModels",
               [&core](CommandArgs args) { return fetchModelsCommand(core, std::move(args)); });
}

}  // namespace korvella
