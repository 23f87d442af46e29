#include "core/app/credential_commands.hpp"

#include "core/app/command_registry.hpp"
#include "core/app/core_context.hpp"
#include "core/util/async.hpp"

namespace korvella {

namespace {

asio::awaitable<Json> getCredential(CoreContext& core, CommandArgs args) {
  std::string key = args.text("key");
  OptionalText value = co_await awaitCompletion<OptionalText>(
      [&core, key](Completion<OptionalText> done) { core.credentials.get(key, std::move(done)); });
  co_return value ? Json(*value) : Json(nullptr);
}

asio::awaitable<Json> setCredential(CoreContext& core, CommandArgs args) {
  std::string key = args.text("key");
  OptionalText value = args.optionalText("value");
  co_await awaitCompletion(
      [&core, key, value](VoidCompletion done) { core.credentials.set(key, value, std::move(done)); });
  co_return Json(nullptr);
}

}  // namespace

void registerCredentialCommands(CommandRegistry& registry, CoreContext& core) {
  registry.add("plugin:credentials|get", [&core](CommandArgs args) { return getCredential(core, std::move(args)); });
  registry.add("plugin:credentials|set", [&core](CommandArgs args) { return setCredential(core, std::move(args)); });
}

}  // namespace korvella
