/*
 * Stores chat sessions and their messages as database rows and reads them back. A session is
 * inserted with its request data, gains messages one at a time, and gets its end time and token
 * totals from a later update. Reads come in two depths: whole rows, or light lists that leave out
 * or shorten the long texts, whose remaining parts can then be fetched piece by piece.
 */
#include "core/history/chat_history.hpp"

#include "core/storage/identifiers.hpp"
#include "core/storage/query_support.hpp"
#include "core/util/error.hpp"

namespace korvella {
namespace {

std::int64_t nextMessagePosition(Database& database, const std::string& sessionId) {
  Json rows = database.select("SELECT MAX(position) as max_pos FROM chat_message WHERE session_id = $1",
                              Json::array({sessionId}));
  // MAX over no rows still gives one row, holding null, so a session's first message gets position
  // 0. Gaps are not filled: after positions 0, 1 and 4 comes 5.
  const Json& highest = rows.at(0)["max_pos"];
  return (highest.is_null() ? -1 : highest.get<std::int64_t>()) + 1;
}

}  // namespace

Json getChatSessions(Database& database, const std::string& compositionId) {
  return database.select("SELECT * FROM chat_session WHERE composition_id = $1 ORDER BY started_at DESC",
                         Json::array({compositionId}));
}

// Selects only columns that idx_chat_session_list holds, so the index alone can answer the query.
// A column added here has to be added there too.
Json getChatSessionList(Database& database, const std::string& compositionId) {
  return database.select(
      "SELECT id, composition_id, model, started_at, completed_at, total_prompt_tokens, "
      "total_completion_tokens FROM chat_session "
      "WHERE composition_id = $1 ORDER BY started_at DESC",
      Json::array({compositionId}));
}

// composition_id leads the index for the filter and started_at follows for the sorting. IF NOT
// EXISTS goes by name alone, so a changed column list has no effect on a database that already has
// an index of this name.
void ensureChatSessionListIndex(Database& database) {
  // Not part of the schema's migrations: an index changes no row and no reader, and the columns
  // after resolved_messages could otherwise be reached only by walking its overflow pages.
  database.execute(
      "CREATE INDEX IF NOT EXISTS idx_chat_session_list ON chat_session(composition_id, started_at, id, "
      "model, completed_at, total_prompt_tokens, total_completion_tokens)");
}

std::optional<Json> getChatSession(Database& database, const std::string& sessionId) {
  return query::firstRow(database, "SELECT * FROM chat_session WHERE id = $1", Json::array({sessionId}));
}

Json createChatSession(Database& database, const std::string& compositionId, const std::string& model,
                       const std::string& resolvedMessagesText,
                       const std::optional<std::string>& toolsSentText,
                       const std::optional<std::string>& responseFormatSentText, double temperature,
                       std::optional<std::int64_t> maxTokens) {
  // The returned object is built here, not read back. The three columns missing from the INSERT
  // are null in it; completeChatSession later sets them in the row, not in this copy.
  Json session = {{"id", uuid()},
                  {"composition_id", compositionId},
                  {"model", model},
                  {"resolved_messages", resolvedMessagesText},
                  {"tools_sent", query::nullable(toolsSentText)},
                  {"temperature", temperature},
                  {"max_tokens", query::nullable(maxTokens)},
                  {"started_at", now()},
                  {"completed_at", nullptr},
                  {"total_prompt_tokens", nullptr},
                  {"total_completion_tokens", nullptr},
                  {"response_format_sent", query::nullable(responseFormatSentText)}};
  database.execute(
      "INSERT INTO chat_session (id, composition_id, model, resolved_messages, tools_sent, "
      "response_format_sent, "
      "temperature, max_tokens, started_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
      Json::array({session["id"], compositionId, model, resolvedMessagesText, session["tools_sent"],
                   session["response_format_sent"], temperature, session["max_tokens"],
                   session["started_at"]}));
  return session;
}

// A second call replaces the time and totals of the first.
void completeChatSession(Database& database, const std::string& sessionId, std::int64_t promptTokens,
                         std::int64_t completionTokens) {
  database.execute(
      "UPDATE chat_session SET completed_at = $1, total_prompt_tokens = $2, total_completion_tokens = $3 "
      "WHERE id = $4",
      Json::array({now(), promptTokens, completionTokens, sessionId}));
}

Json getChatMessages(Database& database, const std::string& sessionId) {
  return database.select("SELECT * FROM chat_message WHERE session_id = $1 ORDER BY position ASC",
                         Json::array({sessionId}));
}

// The lengths are those of the full texts, so a reader can tell what was cut: with maxChars 200, a
// content of 1500 characters comes as its first 200 with content_chars 1500. A null text gives
// null for both.
Json getChatMessageHeads(Database& database, const std::string& sessionId, std::int64_t maxChars) {
  return database.select(
      "SELECT id, session_id, position, role, substr(content, 1, $2) AS content, length(content) AS "
      "content_chars, tool_call_id, tool_name, substr(tool_arguments, 1, $2) AS tool_arguments, "
      "length(tool_arguments) AS tool_arguments_chars, is_tool_call, created_at FROM chat_message "
      "WHERE session_id = $1 ORDER BY position ASC",
      Json::array({sessionId, maxChars}));
}

std::optional<std::string> getChatMessageText(Database& database, const std::string& messageId,
                                              const std::string& column, std::int64_t start,
                                              std::int64_t count) {
  // A column name cannot be bound as a parameter and is joined into the SQL below, so this check
  // has to stay ahead of the query.
  if (column != "content" && column != "tool_arguments")
    throw Error("A message has no text column named \"" + column + "\"");
  if (start < 0 || count < 0)
    throw Error("A part of a message's text starts and runs at 0 or more characters");
  // substr counts from 1 and start from 0, hence the "+ 1": start 200 continues a head of 200
  // characters.
  auto row = query::firstRow(
      database, "SELECT substr(" + column + ", $2 + 1, $3) AS text FROM chat_message WHERE id = $1",
      Json::array({messageId, start, count}));
  // A start past the end gives an empty text; nullopt means that the message is unknown or its
  // column null.
  if (!row || (*row)["text"].is_null()) return std::nullopt;
  return (*row)["text"].get<std::string>();
}

Json createChatMessage(Database& database, const std::string& sessionId, const std::string& role,
                       const std::optional<std::string>& content, const ChatMessageOptions& options) {
  // The order in which the keys are set matters: the loop below hands the values over by position,
  // so it must match the column list of the INSERT.
  Json message = {{"id", uuid()}, {"session_id", sessionId}};
  std::string createdAt = now();
  message["position"] = nextMessagePosition(database, sessionId);
  message["role"] = role;
  message["content"] = query::nullable(content);
  message["tool_call_id"] = query::nullable(options.toolCallId);
  message["tool_name"] = query::nullable(options.toolName);
  message["tool_arguments"] = query::nullable(options.toolArguments);
  message["is_tool_call"] = options.isToolCall ? 1 : 0;
  message["created_at"] = createdAt;
  Json values = Json::array();
  for (const Json& value : message) values.push_back(value);
  database.execute(
      "INSERT INTO chat_message (id, session_id, position, role, content, tool_call_id, tool_name, "
      "tool_arguments, "
      "is_tool_call, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
      values);
  return message;
}

}  // namespace korvella
