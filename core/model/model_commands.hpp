#pragma once
// The model service's commands for the page: "plugin:core|fetchModels".

namespace korvella {

class CommandRegistry;
class CoreContext;

void registerModelCommands(CommandRegistry& registry, CoreContext& core);

}  // namespace korvella
