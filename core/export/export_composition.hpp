#pragma once
// The composition export: one self-contained record of the composition the editor shows, each
// message as written and as it would be sent. Its JSON text, indented by two spaces with
// JavaScript's rules (1.0 is written 1), is what goes to the clipboard. Nothing is stored.
// Runs on the core loop.

#include "core/resolution/resolve_input.hpp"
#include "core/util/json.hpp"

#include <asio/awaitable.hpp>

#include <optional>
#include <string>

namespace korvella {

class CoreContext;

inline constexpr const char* kNoActiveComposition = "No active composition";

// The ExportedComposition record, members in this order: name, model, temperature, max_tokens,
// top_p, messages [{role, content_source, content_resolved}], variables [{name, value}], tools
// [{name, description, parameters, enabled}] (links whose tool still exists), exported_at.
// Fails with kNoActiveComposition or the resolution's failure. Missing variables are not looked
// for: their placeholders become the empty text.
asio::awaitable<Json> exportComposition(CoreContext& core, std::optional<ActiveComposition> composition);

// The record's clipboard text.
std::string exportText(const Json& record);

}  // namespace korvella
