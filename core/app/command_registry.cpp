/*
 * Maps command names to coroutine handlers and runs them. dispatch spawns call on the loop, and a
 * failure there, an unknown name included, reaches the completion handler as an exception pointer,
 * which turns it into reply(false, text).
 */
#include "core/app/command_registry.hpp"

#include "core/util/error.hpp"

#include <asio/co_spawn.hpp>

#include <exception>

namespace korvella {

void CommandRegistry::add(const std::string& command, CommandHandler handler) {
  // Adding a name a second time replaces its earlier handler.
  handlers_[command] = std::move(handler);
}

bool CommandRegistry::contains(const std::string& command) const { return handlers_.count(command) != 0; }

asio::awaitable<Json> CommandRegistry::call(const std::string& command, Json args) const {
  auto it = handlers_.find(command);
  if (it == handlers_.end()) throw Error("Unknown command: " + command);
  // A named argument: GCC 12 destroys a temporary in a co_await expression twice.
  CommandArgs commandArgs(std::move(args));
  // The handler runs from its place in the map; std::map keeps the iterator valid while other
  // commands are added.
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
                   try {
                     std::rethrow_exception(error);
                   } catch (const std::exception& e) {
                     reply(false, Json(e.what()));
                   } catch (...) {
                     // A thrown value not derived from std::exception has no what() to pass on.
                     reply(false, Json("Unknown error"));
                   }
                 });
}

}  // namespace korvella
