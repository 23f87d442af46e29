/*
 * Thin adapters between the page's calls and resolution: each command turns its JSON arguments
 * into a ResolveInput, runs on that and gives the result back as JSON. Neither catches anything,
 * so a failure text thrown further down leaves the command as the exception it was.
 */
#include "core/resolution/resolution_commands.hpp"

#include "core/context/command_registry.hpp"
#include "core/context/core_context.hpp"
#include "core/resolution/composition_args.hpp"
#include "core/resolution/resolution.hpp"

namespace korvella {
namespace {

// resolveComposition {messages, variables, compositionId} → [{role, content}]
asio::awaitable<Json> resolveCompositionCommand(CoreContext& core, CommandArgs args) {
  ResolveInput input = resolveInputFromArgs(args);
  auto resolved = co_await resolveComposition(core, input);
  co_return toJson(resolved);
}

// validateVariables {messages, variables, compositionId} → the missing names
asio::awaitable<Json> validateVariablesCommand(CoreContext& core, CommandArgs args) {
  ResolveInput input = resolveInputFromArgs(args);
  co_return Json(validateVariables(core.db(), input));
}

}  // namespace

// Both handlers hold core by reference, so it must outlive every call made through the registry.
void registerResolutionCommands(CommandRegistry& registry, CoreContext& core) {
  registry.add("plugin:core|resolveComposition",
               [&core](CommandArgs args) { return resolveCompositionCommand(core, std::move(args)); });
  registry.add("plugin:core|validateVariables",
               [&core](CommandArgs args) { return validateVariablesCommand(core, std::move(args)); });
}

}  // namespace korvella
