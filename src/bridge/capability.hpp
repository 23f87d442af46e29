#pragma once
// The capability check of the bridge: a command runs only when the granted table of config/ has
// its key for the calling window. Which host part runs a granted command follows from its service.

#include <string>
#include <string_view>

namespace korvella {

enum class CommandRoute {
  Core,    // core and credential commands: the core loop's command table
  Window,  // window controls, on the GTK thread
  Opener,  // the system's default handler, on the GTK thread
};

struct CommandKey {
  std::string service;
  std::string command;
};

// Splits "plugin:<service>|<command>"; throws Error when key has not that form.
CommandKey parseCommandKey(std::string_view key);

// Throws Error (the refusal text) unless the table grants key to the window; gives its route.
CommandRoute authorizeCommand(std::string_view key, std::string_view windowLabel);

}  // namespace korvella
