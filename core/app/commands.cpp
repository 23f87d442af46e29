#include "core/app/commands.hpp"

#include "core/app/credential_commands.hpp"
#include "core/app/init_db.hpp"
#include "core/compositions/composition_commands.hpp"
#include "core/compositions/composition_writer.hpp"
#include "core/context/command_registry.hpp"
#include "core/context/core_context.hpp"
#include "core/export/export_commands.hpp"
#include "core/history/history_commands.hpp"
#include "core/model/model_commands.hpp"
#include "core/resolution/resolution_commands.hpp"
#include "core/resources/resource_commands.hpp"
#include "core/sends/send_commands.hpp"
#include "core/storage/storage_commands.hpp"
#include "core/sync/sync_commands.hpp"

namespace korvella {

void registerCoreCommands(CommandRegistry& registry, CoreContext& core) {
  // Opening the database makes every subsystem's tables, so it is registered here, above them.
  registry.add("plugin:core|initDb", [&core](CommandArgs) -> asio::awaitable<Json> {
    initDb(core);
    co_return nullptr;
  });
  // Each subsystem adds its commands here.
  registerStorageCommands(registry, core);
  registerHistoryCommands(registry, core);
  registerModelCommands(registry, core);
  registerResolutionCommands(registry, core);
  registerSendCommands(registry, core);
  registerExportCommands(registry, core);
  registerResourceCommands(registry, core);
  registerCompositionCommands(registry, core);
  registerCredentialCommands(registry, core);
  registerSyncCommands(registry, core);

  // Composition edits reach their files 300 ms late; none may be lost when the window closes.
  core.addShutdownHook([&core] { flushCompositionWrites(core); });
}

}  // namespace korvella
