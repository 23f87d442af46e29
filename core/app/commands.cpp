#include "core/app/commands.hpp"

#include "core/app/command_registry.hpp"
#include "core/app/core_context.hpp"
#include "core/history/history_commands.hpp"
#include "core/model/model_commands.hpp"
#include "core/storage/storage_commands.hpp"
#include "core/sync/sync_commands.hpp"

namespace korvella {

void registerCoreCommands(CommandRegistry& registry, CoreContext& core) {
  // Each subsystem adds its commands here.
  registerStorageCommands(registry, core);
  registerHistoryCommands(registry, core);
  registerModelCommands(registry, core);
  registerSyncCommands(registry, core);
}

}  // namespace korvella
