/*
 * Turns the page's named arguments into calls of the composition services. Each handler takes its
 * values out of CommandArgs, where a missing or mistyped one throws before the service runs, and
 * answers with the created or stored record, or with null when there is none to return. The checks
 * of content parts and of setting values are left to the services.
 */
#include "core/compositions/composition_commands.hpp"

#include "core/compositions/composition_services.hpp"
#include "core/context/command_registry.hpp"
#include "core/context/core_context.hpp"
#include "core/context/service_command.hpp"
#include "core/util/error.hpp"

#include <utility>

namespace korvella {
namespace {

void addCompositionServices(CommandRegistry& registry, CoreContext& core) {
  addService(registry, core, "createComposition", [](CoreContext& core, const CommandArgs& args) {
    // Arguments are read in separate statements because C++ leaves the order of evaluation within
    // a call open: with both name and model wrong, the error is about name.
    std::string name = args.text("name");
    std::string model = args.optionalText("model").value_or("");
    return createComposition(core, name, model);
  });
  addService(registry, core, "updateComposition", [](CoreContext& core, const CommandArgs& args) {
    std::string compositionId = args.text("compositionId");
    updateComposition(core, compositionId, args.object("changes"));
    return Json(nullptr);
  });
  addService(registry, core, "deleteComposition", [](CoreContext& core, const CommandArgs& args) {
    deleteComposition(core, args.text("compositionId"));
    return Json(nullptr);
  });
}

void addMessageServices(CommandRegistry& registry, CoreContext& core) {
  addService(registry, core, "createCompositionMessage", [](CoreContext& core, const CommandArgs& args) {
    std::string compositionId = args.text("compositionId");
    std::string role = args.text("role");
    // A missing or null parts gives the one empty text part. raw lets a value of any type through,
    // so a number here is refused only by checkContentParts, inside createCompositionMessage.
    Json parts = args.has("parts") ? args.raw("parts") : defaultMessageParts();
    // The service stores the role as given, so this is the check that keeps other roles out of the
    // database.
    if (role != "system" && role != "user" && role != "assistant") {
      throw Error("Invalid argument \"role\": expected \"system\", \"user\" or \"assistant\"");
    }
    return createCompositionMessage(core, compositionId, role, parts);
  });
  addService(registry, core, "updateCompositionMessage", [](CoreContext& core, const CommandArgs& args) {
    std::string messageId = args.text("messageId");
    updateCompositionMessage(core, messageId, args.array("parts"));
    return Json(nullptr);
  });
  addService(registry, core, "deleteCompositionMessage", [](CoreContext& core, const CommandArgs& args) {
    // An unknown id is no error here: no composition is marked and no write scheduled, whereas
    // updateCompositionMessage throws for it.
    deleteCompositionMessage(core, args.text("messageId"));
    return Json(nullptr);
  });
}

void addLinkAndVariableServices(CommandRegistry& registry, CoreContext& core) {
  addService(registry, core, "setToolLink", [](CoreContext& core, const CommandArgs& args) {
    std::string compositionId = args.text("compositionId");
    std::string toolId = args.text("toolId");
    bool enabled = args.boolean("enabled");
    setToolLink(core, compositionId, toolId, enabled);
    return Json(nullptr);
  });
  addService(registry, core, "upsertVariable", [](CoreContext& core, const CommandArgs& args) {
    std::string compositionId = args.text("compositionId");
    std::string name = args.text("name");
    std::string value = args.text("value");
    return upsertVariable(core, compositionId, name, value);
  });
}

}  // namespace

void registerCompositionCommands(CommandRegistry& registry, CoreContext& core) {
  addCompositionServices(registry, core);
  addMessageServices(registry, core);
  addLinkAndVariableServices(registry, core);
}

}  // namespace korvella
