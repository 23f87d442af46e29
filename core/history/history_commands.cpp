/*
 * Registers the chat history read commands, each a coroutine that takes its arguments from
 * CommandArgs, runs one query on core.db() and returns the result as Json. A session or text that
 * is not there comes back as null rather than as an error. The handlers hold a reference to core,
 * so it must outlive them.
 */
#include "core/history/history_commands.hpp"

#include "core/context/command_registry.hpp"
#include "core/context/core_context.hpp"
#include "core/history/chat_history.hpp"
#include "core/util/error.hpp"

namespace korvella {

void registerHistoryCommands(CommandRegistry& registry, CoreContext& core) {
  registry.add("plugin:core|getChatSessions", [&core](CommandArgs args) -> asio::awaitable<Json> {
    co_return getChatSessions(core.db(), args.text("compositionId"));
  });
  registry.add("plugin:core|getChatSessionList", [&core](CommandArgs args) -> asio::awaitable<Json> {
    co_return getChatSessionList(core.db(), args.text("compositionId"));
  });
  registry.add("plugin:core|getChatSession", [&core](CommandArgs args) -> asio::awaitable<Json> {
    auto session = getChatSession(core.db(), args.text("sessionId"));
    co_return session ? *session : Json(nullptr);
  });
  // With maxTextChars, long texts come cut to their start, with their whole lengths beside them.
  registry.add("plugin:core|getChatMessages", [&core](CommandArgs args) -> asio::awaitable<Json> {
    auto sessionId = args.text("sessionId");
    auto maxChars = args.optionalInteger("maxTextChars");
    // Leaving maxTextChars out gives whole texts; 0 is refused rather than read as no limit.
    if (maxChars && *maxChars < 1) throw Error("maxTextChars must be 1 or more");
    co_return maxChars ? getChatMessageHeads(core.db(), sessionId, *maxChars)
                       : getChatMessages(core.db(), sessionId);
  });
  // Continues a cut text: with 2500 characters and 1000 already shown, start 1000 and count 1000
  // give the next part, start 2000 the last 500.
  registry.add("plugin:core|getChatMessageText", [&core](CommandArgs args) -> asio::awaitable<Json> {
    auto text = getChatMessageText(core.db(), args.text("messageId"), args.text("column"),
                                   args.integer("start"), args.integer("count"));
    co_return text ? Json(*text) : Json(nullptr);
  });
}

}  // namespace korvella
