#pragma once
// The storage commands the page calls: initDb, the settings, and the reads, name tests,
// selections and CSV formats that the views use directly. Writes that the resource and
// composition services wrap are not commands.

namespace korvella {

class CommandRegistry;
class CoreContext;

void registerStorageCommands(CommandRegistry& registry, CoreContext& core);

}  // namespace korvella
