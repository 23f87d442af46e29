#include "core/app/commands.hpp"

#include "core/app/command_registry.hpp"
#include "core/app/core_context.hpp"
#include "core/app/credential_commands.hpp"

namespace korvella {

void registerCoreCommands(CommandRegistry& registry, CoreContext& core) {
  // Each subsystem adds its commands here.
  registerCredentialCommands(registry, core);
}

}  // namespace korvella
