/*
 * Adapts the credential store's callback interface to the coroutines that the command registry
 * runs. Each handler reads its arguments, puts the store call into a start function and suspends
 * in awaitCompletion until the completion brings the result. The registered handlers hold core by
 * reference, so core must outlive them.
 */
#include "core/app/credential_commands.hpp"

#include "core/context/command_registry.hpp"
#include "core/context/core_context.hpp"
#include "core/util/async.hpp"

namespace korvella {

namespace {

asio::awaitable<Json> getCredential(CoreContext& core, CommandArgs args) {
  std::string key = args.text("key");
  // Named, not a temporary in the co_await expression (see awaitCompletion).
  std::function<void(Completion<OptionalText>)> start = [&core, key](Completion<OptionalText> done) {
    core.credentials.get(key, std::move(done));
  };
  OptionalText value = co_await awaitCompletion<OptionalText>(std::move(start));
  co_return value ? Json(*value) : Json(nullptr);
}

asio::awaitable<Json> setCredential(CoreContext& core, CommandArgs args) {
  std::string key = args.text("key");
  // A missing or null value becomes nullopt here, while a value of another type throws before the
  // store is called.
  OptionalText value = args.optionalText("value");
  std::function<void(VoidCompletion)> start = [&core, key, value](VoidCompletion done) {
    core.credentials.set(key, value, std::move(done));
  };
  co_await awaitCompletion(std::move(start));
  co_return Json(nullptr);
}

}  // namespace

void registerCredentialCommands(CommandRegistry& registry, CoreContext& core) {
  registry.add("plugin:credentials|get",
               [&core](CommandArgs args) { return getCredential(core, std::move(args)); });
  registry.add("plugin:credentials|set",
               [&core](CommandArgs args) { return setCredential(core, std::move(args)); });
}

}  // namespace korvella
