/*
 * Decides whether a window may run a command and which part of the host runs it. authorizeCommand
 * splits the key, then looks for a table entry that matches window, service and command; the route
 * depends on the service alone. A malformed key and one without a grant both end in an Error.
 */
#include "src/bridge/capability.hpp"

#include "config/capability.hpp"
#include "core/util/error.hpp"

#include <algorithm>

namespace korvella {

namespace {

bool isNameChar(char c, bool allowDash) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         (allowDash && c == '-');
}

bool isName(std::string_view text, bool allowDash) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [&](char c) { return isNameChar(c, allowDash); });
}

bool grants(const config::CommandGrant& grant, const CommandKey& key, std::string_view windowLabel) {
  if (windowLabel != grant.window) return false;
  // Table entries pass through the same parser as calls, so a malformed entry for this window
  // throws when the search reaches it.
  CommandKey granted = parseCommandKey(grant.command);
  if (granted.service != key.service) return false;
  return granted.command == config::kAnyCommand || granted.command == key.command;
}

CommandRoute routeOf(const std::string& service) {
  if (service == "window") return CommandRoute::Window;
  if (service == "opener") return CommandRoute::Opener;
  return CommandRoute::Core;
}

}  // namespace

CommandKey parseCommandKey(std::string_view key) {
  constexpr std::string_view prefix = "plugin:";
  size_t bar = key.find('|');
  if (key.substr(0, prefix.size()) == prefix && bar != std::string_view::npos) {
    // The prefix holds no bar, so bar is at least 7 here and the length cannot wrap. For
    // "plugin:opener|open_url" bar is 13, giving the 6 characters "opener".
    std::string_view service = key.substr(prefix.size(), bar - prefix.size());
    std::string_view command = key.substr(bar + 1);
    if (isName(service, true) && (isName(command, true) || command == config::kAnyCommand)) {
      return {std::string(service), std::string(command)};
    }
  }
  throw Error("Invalid command name: " + std::string(key));
}

CommandRoute authorizeCommand(std::string_view key, std::string_view windowLabel) {
  CommandKey parsed = parseCommandKey(key);
  // The parser accepts the wildcard for the sake of grants; a call has to name one command.
  if (parsed.command == config::kAnyCommand) throw Error("Invalid command name: " + std::string(key));
  auto table = config::grantedCommands();
  bool granted =
      std::any_of(table.begin(), table.end(), [&](const auto& g) { return grants(g, parsed, windowLabel); });
  if (!granted) throw Error("Command not allowed: " + std::string(key));
  return routeOf(parsed.service);
}

}  // namespace korvella
