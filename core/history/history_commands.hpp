#pragma once
// The chat-history reads the session views call. The send controller writes the history
// itself; there are no write commands.

namespace korvella {

class CommandRegistry;
class CoreContext;

void registerHistoryCommands(CommandRegistry& registry, CoreContext& core);

}  // namespace korvella
