#pragma once
// Every core command the page may call, registered in one place.

namespace korvella {

class CommandRegistry;
class CoreContext;

void registerCoreCommands(CommandRegistry& registry, CoreContext& core);

}  // namespace korvella
