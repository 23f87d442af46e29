#pragma once
// The resource services as commands of the page ("plugin:core|createBlock", ...), with the data
// folder's commands the page calls at start-up and for images (ensureDirectories,
// getResourceDir, resolveImageUrl).

namespace korvella {

class CommandRegistry;
class CoreContext;

void registerResourceCommands(CommandRegistry& registry, CoreContext& core);

}  // namespace korvella
