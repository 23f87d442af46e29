/*
 * Keeps the page's command grants in one constant array and hands out a read-only view of it; the
 * array has static storage, so the span stays valid for the whole run.
 */
#include "config/capability.hpp"

#include <array>

namespace korvella::config {

namespace {

constexpr std::array<CommandGrant, 9> kGrants{{
    {"plugin:core|*", "main"},
    {"plugin:credentials|get", "main"},
    {"plugin:credentials|set", "main"},
    {"plugin:window|start_dragging", "main"},
    {"plugin:window|minimize", "main"},
    {"plugin:window|toggle_maximize", "main"},
    {"plugin:window|close", "main"},
    {"plugin:opener|open_url", "main"},
    {"plugin:opener|open_path", "main"},
}};

}  // namespace

std::span<const CommandGrant> grantedCommands() { return kGrants; }

}  // namespace korvella::config
