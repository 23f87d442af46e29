#pragma once
// The resolution commands the page calls: "plugin:core|resolveComposition" (the preview and the
// export) and "plugin:core|validateVariables", both with {messages, variables, compositionId}.

namespace korvella {

class CommandRegistry;
class CoreContext;

void registerResolutionCommands(CommandRegistry& registry, CoreContext& core);

}  // namespace korvella
