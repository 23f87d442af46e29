#pragma once
// The composition services as commands of the page ("plugin:core|createComposition", ...).

namespace korvella {

class CommandRegistry;
class CoreContext;

void registerCompositionCommands(CommandRegistry& registry, CoreContext& core);

}  // namespace korvella
