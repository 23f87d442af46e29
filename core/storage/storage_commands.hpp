#pragma once
// The storage commands the page calls: the settings, and the reads, name tests, selections and
// CSV formats that the views use directly (initDb, which opens the database, is app/'s). Writes that the
// resource and composition services wrap are not commands.

namespace korvella {

class CommandRegistry;
class CoreContext;

void registerStorageCommands(CommandRegistry& registry, CoreContext& core);

}  // namespace korvella
