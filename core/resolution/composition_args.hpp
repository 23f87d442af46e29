#pragma once
// Reading the composition the page passes to resolveComposition, validateVariables, send and
// exportComposition. Everything is checked before anything runs, so a malformed call refuses
// with a text that names the argument and does nothing.

#include "core/context/command_args.hpp"
#include "core/resolution/resolve_input.hpp"

#include <optional>

namespace korvella {

// {messages, variables, compositionId (text, or null/absent for none)}.
ResolveInput resolveInputFromArgs(const CommandArgs& args);

// {composition (a composition row, or null when none is active), messages, variables,
// toolLinks}; nullopt when composition is null.
std::optional<ActiveComposition> activeCompositionFromArgs(const CommandArgs& args);

}  // namespace korvella
