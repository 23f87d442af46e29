#pragma once
// The chat history store: one chat_session row per send and one chat_message row per tool call,
// tool result and final answer, in order. Unlike the other queries these make their own ids
// (uuid) and times (now). The JSON texts are made by the caller and stored unchanged. Run on
// the core loop; one statement at a time, no transaction.

#include "core/util/json.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace korvella {

class Database;

struct ChatMessageOptions {
  std::optional<std::string> toolCallId;
  std::optional<std::string> toolName;
  std::optional<std::string> toolArguments;  // the call's argument text as the model sent it
  bool isToolCall = false;
};

Json getChatSessions(Database& database, const std::string& compositionId);  // newest started_at first
// The same sessions with only what a list row shows: id, composition_id, model, started_at,
// completed_at and the two token totals. The request texts can be megabytes per session, so the
// list never reads them; the covering index made by ensureChatSessionListIndex answers it alone.
Json getChatSessionList(Database& database, const std::string& compositionId);
// Creates that index when it is missing. Idempotent; run when the database is opened.
void ensureChatSessionListIndex(Database& database);
std::optional<Json> getChatSession(Database& database, const std::string& sessionId);
// Gives the record written, with completed_at and both token totals null.
Json createChatSession(Database& database, const std::string& compositionId, const std::string& model,
                       const std::string& resolvedMessagesText,
                       const std::optional<std::string>& toolsSentText,
                       const std::optional<std::string>& responseFormatSentText, double temperature,
                       std::optional<std::int64_t> maxTokens);
// Sets completed_at to now() and the totals; an unknown id changes nothing.
void completeChatSession(Database& database, const std::string& sessionId, std::int64_t promptTokens,
                         std::int64_t completionTokens);

Json getChatMessages(Database& database, const std::string& sessionId);  // position ascending
// The same rows with content and tool_arguments cut to their first maxChars characters (code
// points), each row also giving content_chars and tool_arguments_chars, the whole texts' lengths
// in characters (null for null): a view shows the start of an answer of many megabytes at once
// and reads the rest with getChatMessageText.
Json getChatMessageHeads(Database& database, const std::string& sessionId, std::int64_t maxChars);
// Up to `count` characters of one message's content or tool_arguments (column), from character
// `start` (0 for the first); the empty text past the end, nullopt for an unknown message or a
// null value. Refuses any other column.
std::optional<std::string> getChatMessageText(Database& database, const std::string& messageId,
                                              const std::string& column, std::int64_t start,
                                              std::int64_t count);
// Appends at the session's highest position plus 1 (0 for the first) and gives the record
// written. role is "assistant" or "tool"; the database refuses any other.
Json createChatMessage(Database& database, const std::string& sessionId, const std::string& role,
                       const std::optional<std::string>& content, const ChatMessageOptions& options = {});

}  // namespace korvella
