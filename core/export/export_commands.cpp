/*
 * Binds the export to the command table; the handler reads the composition from its arguments
 * before it first suspends, and core must outlive the registration.
 */
#include "core/export/export_commands.hpp"

#include "core/context/command_registry.hpp"
#include "core/export/export_composition.hpp"
#include "core/resolution/composition_args.hpp"

namespace korvella {
namespace {

asio::awaitable<Json> exportCompositionCommand(CoreContext& core, CommandArgs args) {
  auto composition = activeCompositionFromArgs(args);
  Json record = co_await exportComposition(core, std::move(composition));
  // Made while record is still whole: the reply moves it away next.
  std::string text = exportText(record);
  co_return Json{{"text", std::move(text)}, {"record", std::move(record)}};
}

}  // namespace

void registerExportCommands(CommandRegistry& registry, CoreContext& core) {
  registry.add("plugin:core|exportComposition",
               [&core](CommandArgs args) { return exportCompositionCommand(core, std::move(args)); });
}

}  // namespace korvella
