#pragma once
// The commands the page may call, each bound to the window label "main" and to pages of the
// application's own origin. A key is "plugin:<service>|<command>"; the one key with the command
// "*" grants every command that the core's command table knows.

#include <span>

namespace korvella::config {

struct CommandGrant {
  const char* command;
  const char* window;
};

std::span<const CommandGrant> grantedCommands();

inline constexpr const char* kAnyCommand = "*";

}  // namespace korvella::config
