#include "core/sync/sync_commands.hpp"

#include "core/context/command_registry.hpp"
#include "core/context/core_context.hpp"
#include "core/sync/composition_file_state.hpp"
#include "core/sync/filesystem_migration.hpp"
#include "core/sync/live_watch.hpp"
#include "core/sync/startup_sync.hpp"

namespace korvella {

void registerSyncCommands(CommandRegistry& registry, CoreContext& core) {
  registry.add("plugin:core|migrateToFilesystem", [&core](CommandArgs) -> asio::awaitable<Json> {
    co_await migrateToFilesystem(core);
    co_return nullptr;
  });
  registry.add("plugin:core|syncAll", [&core](CommandArgs) -> asio::awaitable<Json> {
    // The last run's acknowledged edits that never reached their files go there first, so the
    // reconciliation (in which the files win) keeps them.
    writeUnwrittenCompositions(core.db(), core.dataFolder(), core.events);
    co_return toJson(syncAll(core.db(), core.dataFolder()));
  });
  // A watch that cannot start is reported by the core itself (a warning and the error toast), so
  // the call resolves either way and the page shows no second toast.
  registry.add("plugin:core|startWatching", [&core](CommandArgs) -> asio::awaitable<Json> {
    startWatching(core);
    co_return nullptr;
  });
  registry.add("plugin:core|stopWatching", [&core](CommandArgs) -> asio::awaitable<Json> {
    stopWatching(core);
    co_return nullptr;
  });
}

}  // namespace korvella
