#include "core/history/history_commands.hpp"

#include "core/context/command_registry.hpp"
#include "core/context/core_context.hpp"
#include "core/history/chat_history.hpp"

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
  registry.add("plugin:core|getChatMessages", [&core](CommandArgs args) -> asio::awaitable<Json> {
    co_return getChatMessages(core.db(), args.text("sessionId"));
  });
}

}  // namespace korvella
