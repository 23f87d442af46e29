#pragma once
// "plugin:core|exportComposition" {composition, messages, variables, toolLinks} →
// {text: the record's JSON indented by two spaces, for the clipboard as it is; record}.

namespace korvella {

class CommandRegistry;
class CoreContext;

void registerExportCommands(CommandRegistry& registry, CoreContext& core);

}  // namespace korvella
