/*
 * Pins which commands a window may call and where each one goes. authorizeCommand takes a key of
 * the form plugin:service|command and a window name, and gives a route or throws Error. A
 * well-formed key without a grant and a malformed key are refused with different messages, each
 * ending in the key as it was given. parseCommandKey does the splitting on its own.
 */
#include "src/bridge/capability.hpp"

#include "core/util/error.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace korvella {
namespace {

TEST(AuthorizeCommand, GrantsOnlyTheTableToTheMainWindow) {
  struct Case {
    const char* key;
    const char* window;
    std::optional<CommandRoute> route;  // nullopt: refused
    // Read only when route is nullopt; granted cases leave it empty.
    const char* error;
  };
  // The window service shows that a grant can be narrower than a service: close is routed for
  // "main", while set_title of the same service is refused. The malformed keys each break one part
  // of the form, such as an empty service, an empty command, a space or a second separator.
  const Case cases[] = {
      {"plugin:core|initDb", "main", CommandRoute::Core, ""},
      {"plugin:core|createBlock", "main", CommandRoute::Core, ""},
      {"plugin:credentials|get", "main", CommandRoute::Core, ""},
      {"plugin:credentials|set", "main", CommandRoute::Core, ""},
      {"plugin:window|start_dragging", "main", CommandRoute::Window, ""},
      {"plugin:window|toggle_maximize", "main", CommandRoute::Window, ""},
      {"plugin:window|close", "main", CommandRoute::Window, ""},
      {"plugin:opener|open_url", "main", CommandRoute::Opener, ""},
      {"plugin:opener|open_path", "main", CommandRoute::Opener, ""},
      // Granted elsewhere but not served here, or never granted.
      {"plugin:credentials|delete", "main", std::nullopt, "Command not allowed: plugin:credentials|delete"},
      {"plugin:window|set_title", "main", std::nullopt, "Command not allowed: plugin:window|set_title"},
      {"plugin:opener|reveal_item_in_dir", "main", std::nullopt,
       "Command not allowed: plugin:opener|reveal_item_in_dir"},
      {"plugin:fs|read_text_file", "main", std::nullopt, "Command not allowed: plugin:fs|read_text_file"},
      {"plugin:sql|select", "main", std::nullopt, "Command not allowed: plugin:sql|select"},
      // No other window has any grant.
      {"plugin:core|initDb", "settings", std::nullopt, "Command not allowed: plugin:core|initDb"},
      {"plugin:window|close", "", std::nullopt, "Command not allowed: plugin:window|close"},
      // The wildcard is the table's, not the caller's; malformed keys.
      {"plugin:core|*", "main", std::nullopt, "Invalid command name: plugin:core|*"},
      {"plugin:core|", "main", std::nullopt, "Invalid command name: plugin:core|"},
      {"core|initDb", "main", std::nullopt, "Invalid command name: core|initDb"},
      {"plugin:core|init Db", "main", std::nullopt, "Invalid command name: plugin:core|init Db"},
      {"plugin:core|initDb|x", "main", std::nullopt, "Invalid command name: plugin:core|initDb|x"},
      {"plugin:|initDb", "main", std::nullopt, "Invalid command name: plugin:|initDb"},
      {"", "main", std::nullopt, "Invalid command name: "},
  };
  for (const auto& c : cases) {
    if (c.route) {
      EXPECT_EQ(authorizeCommand(c.key, c.window), *c.route) << c.key;
      // Leaves out the block below, which counts a normal return as a failure.
      continue;
    }
    try {
      authorizeCommand(c.key, c.window);
      ADD_FAILURE() << c.key << " was granted";
    } catch (const Error& e) {
      // The whole text is compared, so a malformed key reported as merely not allowed would fail,
      // and the other way round.
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

TEST(ParseCommandKey, SplitsServiceAndCommand) {
  // The "plugin:" prefix and the "|" belong to neither part of the result.
  CommandKey key = parseCommandKey("plugin:credentials|get");
  EXPECT_EQ(key.service, "credentials");
  EXPECT_EQ(key.command, "get");
}

}  // namespace
}  // namespace korvella
