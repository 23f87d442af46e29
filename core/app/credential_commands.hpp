#pragma once
// The credential service's commands: "plugin:credentials|get" {key} gives the stored text or
// null; "plugin:credentials|set" {key, value} stores a non-empty text, and an empty or null value
// deletes the entry. Which keys exist is the credential store's own table.

namespace korvella {

class CommandRegistry;
class CoreContext;

void registerCredentialCommands(CommandRegistry& registry, CoreContext& core);

}  // namespace korvella
