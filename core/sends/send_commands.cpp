/*
 * Binds the page's send commands to one shared controller: the handlers unpack the call's
 * arguments, pass them on and answer with JSON. The send command waits until the send is refused
 * or started, not until the model has answered.
 */
#include "core/sends/send_commands.hpp"

#include "core/context/command_registry.hpp"
#include "core/resolution/composition_args.hpp"
#include "core/sends/send_controller.hpp"

namespace korvella {
namespace {

// Both parameters are taken by value and live in the coroutine's frame, so the controller outlasts
// the suspension at co_await.
asio::awaitable<Json> sendCommand(std::shared_ptr<SendController> controller, CommandArgs args) {
  auto composition = activeCompositionFromArgs(args);
  auto started = co_await controller->send(std::move(composition));
  co_return toJson(started);
}

}  // namespace

void registerSendCommands(CommandRegistry& registry, CoreContext& core) {
  registerSendCommands(registry, std::make_shared<SendController>(core));
}

// Each handler captures its own copy of the pointer, so the controller lives at least as long as
// the registered handlers.
void registerSendCommands(CommandRegistry& registry, std::shared_ptr<SendController> controller) {
  registry.add("plugin:core|send",
               [controller](CommandArgs args) { return sendCommand(controller, std::move(args)); });
  registry.add("plugin:core|abort", [controller](CommandArgs args) -> asio::awaitable<Json> {
    controller->abort(args.text("sessionId"));
    co_return nullptr;
  });
  registry.add("plugin:core|handleToolResponse", [controller](CommandArgs args) -> asio::awaitable<Json> {
    auto sessionId = args.text("sessionId");
    auto index = args.integer("index");
    auto text = args.text("text");
    controller->handleToolResponse(sessionId, index, std::move(text));
    co_return nullptr;
  });
  registry.add("plugin:core|getSendState",
               [controller](CommandArgs) -> asio::awaitable<Json> { co_return controller->snapshot(); });
}

}  // namespace korvella
