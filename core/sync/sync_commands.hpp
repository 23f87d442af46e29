#pragma once
// The commands of start-up reconciliation and live watching: migrateToFilesystem, syncAll
// (-> {created, updated, deleted, errors}), startWatching and stopWatching. None takes arguments.

namespace korvella {

class CommandRegistry;
class CoreContext;

void registerSyncCommands(CommandRegistry& registry, CoreContext& core);

}  // namespace korvella
