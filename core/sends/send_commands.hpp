#pragma once
// The send commands the page calls:
//   "plugin:core|send" {composition, messages, variables, toolLinks} → {refusal, session}
//   "plugin:core|abort" {sessionId} → null
//   "plugin:core|handleToolResponse" {sessionId, index, text} → null
//   "plugin:core|getSendState" {} → the controller's snapshot (as the kSendState event carries)

#include <memory>

namespace korvella {

class CommandRegistry;
class CoreContext;
class SendController;

// Makes the one send controller of this core and registers its commands.
void registerSendCommands(CommandRegistry& registry, CoreContext& core);
void registerSendCommands(CommandRegistry& registry, std::shared_ptr<SendController> controller);

}  // namespace korvella
