/*
 * Keeps two tables by command name and runs commands as coroutines on the given loop. For
 * dispatchForText the text table decides the way: a hit runs the text handler, a miss goes through
 * dispatch and call to the ordinary one. Both ways end in a completion that turns an exception
 * into a false ok and its text, so a command's failure reaches the caller through reply.
 */
#include "core/context/command_registry.hpp"

#include "core/util/error.hpp"

#include <asio/co_spawn.hpp>

namespace korvella {

void CommandRegistry::add(const std::string& command, CommandHandler handler) {
  handlers_[command] = std::move(handler);
  // A text handler left from an earlier addWithText would keep answering dispatchForText with the
  // replaced command's value.
  textHandlers_.erase(command);
}

void CommandRegistry::addWithText(const std::string& command, CommandHandler handler,
                                  CommandTextHandler textHandler) {
  handlers_[command] = std::move(handler);
  textHandlers_[command] = std::move(textHandler);
}

bool CommandRegistry::contains(const std::string& command) const { return handlers_.count(command) != 0; }

asio::awaitable<Json> CommandRegistry::call(std::string command, Json args) const {
  auto it = handlers_.find(command);
  if (it == handlers_.end()) throw Error("Unknown command: " + command);
  // A named argument: GCC 12 destroys a temporary in a co_await expression twice.
  CommandArgs commandArgs(std::move(args));
  co_return co_await it->second(std::move(commandArgs));
}

void CommandRegistry::dispatch(asio::io_context& loop, const std::string& command, Json args,
                               CommandReply reply) const {
  asio::co_spawn(loop, call(command, std::move(args)),
                 [reply = std::move(reply)](std::exception_ptr error, Json value) {
                   if (!error) {
                     reply(true, std::move(value));
                     return;
                   }
                   reply(false, Json(errorText(error)));
                 });
}

void CommandRegistry::dispatchForText(asio::io_context& loop, const std::string& command, Json args,
                                      CommandTextReply reply) const {
  auto text = textHandlers_.find(command);
  if (text == textHandlers_.end()) {
    // Unknown names come this way too: call throws inside its coroutine, so the refusal arrives
    // through reply.
    dispatch(loop, command, std::move(args),
             [reply = std::move(reply)](bool ok, Json value) { reply(ok, std::move(value), std::nullopt); });
    return;
  }
  // The arguments are wrapped inside the coroutine, so an exception from that reaches the
  // completion below. handler refers into the table: its entry must stay in place until the
  // command has finished.
  auto run = [](const CommandTextHandler& handler, Json args) -> asio::awaitable<std::string> {
    CommandArgs commandArgs(std::move(args));
    co_return co_await handler(std::move(commandArgs));
  };
  asio::co_spawn(loop, run(text->second, std::move(args)),
                 [reply = std::move(reply)](std::exception_ptr error, std::string value) {
                   if (!error) {
                     reply(true, Json(), std::move(value));
                     return;
                   }
                   reply(false, Json(errorText(error)), std::nullopt);
                 });
}

}  // namespace korvella
