#pragma once
// A synchronous service of the core as a command "plugin:core|<name>": the service reads every
// argument it needs before it acts, and runs to its end on the loop.

#include "core/context/command_args.hpp"
#include "core/util/json.hpp"

#include <functional>
#include <string>

namespace korvella {

class CommandRegistry;
class CoreContext;

using CoreService = std::function<Json(CoreContext& core, const CommandArgs& args)>;

void addService(CommandRegistry& registry, CoreContext& core, const std::string& name, CoreService service);

}  // namespace korvella
