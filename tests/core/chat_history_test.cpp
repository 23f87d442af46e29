/*
 * Checks the stored chat history: sessions, their messages, and the shorter forms read for lists
 * and long texts. A session belongs to a composition and a message to a session, so the fixture
 * inserts compositions first and each test then builds downwards. Most tests compare what a create
 * call returned with what a later read gives, and some check the query plan or the database's own
 * constraints.
 */
#include "core/history/chat_history.hpp"

#include "core/storage/queries.hpp"
#include "core/util/error.hpp"
#include "tests/core/support/storage_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvella {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

class ChatHistoryTest : public test::StorageTest {
 protected:
  ChatHistoryTest() {
    insertComposition(db(), "c", "comp", CompositionRowSettings{}, "t", "t");
    // A second composition, so that a list which ignored its filter would show a foreign session.
    insertComposition(db(), "other", "other", CompositionRowSettings{}, "t", "t");
  }
  Json newSession(const std::string& compositionId = "c") {
    // Tools, response format and token limit are left out; MissingToolsAndFormatAreNull depends on
    // that.
    return createChatSession(db(), compositionId, "openai/gpt-4o", R"([{"role":"user","content":"hi"}])",
                             std::nullopt, std::nullopt, 0.5, std::nullopt);
  }
};

TEST_F(ChatHistoryTest, ASessionIsStoredAsWrittenAndReadBackTheSame) {
  Json session = createChatSession(db(), "c", "m", "[]", R"([{"type":"function"}])",
                                   R"({"type":"json_schema"})", 0.2, 256);
  EXPECT_THAT(session["id"].get<std::string>(), MatchesRegex("[0-9a-f-]{36}"));
  EXPECT_THAT(session["started_at"].get<std::string>(), MatchesRegex(".*T.*Z"));
  EXPECT_TRUE(session["completed_at"].is_null());
  EXPECT_TRUE(session["total_prompt_tokens"].is_null());
  EXPECT_TRUE(session["total_completion_tokens"].is_null());
  // The object returned on creation equals the stored row, nulls and generated values included, so
  // a caller need not read it back.
  EXPECT_EQ(getChatSession(db(), session["id"]).value(), session);
}

TEST_F(ChatHistoryTest, MissingToolsAndFormatAreNull) {
  Json session = newSession();
  Json stored = getChatSession(db(), session["id"]).value();
  EXPECT_TRUE(stored["tools_sent"].is_null());
  EXPECT_TRUE(stored["response_format_sent"].is_null());
  EXPECT_TRUE(stored["max_tokens"].is_null());
}

TEST_F(ChatHistoryTest, CompletingSetsTheTimeAndTotals) {
  Json session = newSession();
  completeChatSession(db(), session["id"], 120, 45);
  Json stored = getChatSession(db(), session["id"]).value();
  EXPECT_TRUE(stored["completed_at"].is_string());
  // Timestamps of one fixed UTC format sort as text in time order. Equality is allowed because
  // both may fall in the same millisecond.
  EXPECT_GE(stored["completed_at"].get<std::string>(), stored["started_at"].get<std::string>());
  EXPECT_EQ(stored["total_prompt_tokens"], 120);
  EXPECT_EQ(stored["total_completion_tokens"], 45);
  // Completing a session that does not exist is silently ignored.
  EXPECT_NO_THROW(completeChatSession(db(), "unknown", 1, 1));
}

TEST_F(ChatHistoryTest, AnUnknownSessionIsNoValue) {
  EXPECT_EQ(getChatSession(db(), "unknown"), std::nullopt);
}

TEST_F(ChatHistoryTest, SessionsListNewestFirstForTheirCompositionOnly) {
  std::vector<std::string> made;
  for (int i = 0; i < 3; ++i) made.push_back(newSession()["id"]);
  newSession("other");
  // Start times within one millisecond may tie; give them distinct ones.
  for (int i = 0; i < 3; ++i) {
    // made[0] gets January 1st and made[2] January 3rd, so newest first is the reverse of the
    // order of creation.
    db().execute("UPDATE chat_session SET started_at = $1 WHERE id = $2",
                 Json::array({"2025-01-0" + std::to_string(i + 1) + "T00:00:00.000Z", made[i]}));
  }
  std::vector<std::string> listed;
  for (const Json& row : getChatSessions(db(), "c")) listed.push_back(row["id"]);
  EXPECT_THAT(listed, ElementsAre(made[2], made[1], made[0]));
  ensureChatSessionListIndex(db());
  std::vector<std::string> rows;
  for (const Json& row : getChatSessionList(db(), "c")) rows.push_back(row["id"]);
  // The short list must agree with the full one on both the filter and the order.
  EXPECT_EQ(rows, listed);
}

TEST_F(ChatHistoryTest, TheListRowsCarryTheirColumnsOnlyAndComeFromTheIndexAlone) {
  ensureChatSessionListIndex(db());
  ensureChatSessionListIndex(db());  // again at the next start: nothing changes
  Json session = newSession();
  completeChatSession(db(), session["id"], 7, 3);
  Json rows = getChatSessionList(db(), "c");
  ASSERT_EQ(rows.size(), 1u);
  Json full = getChatSession(db(), session["id"]).value();
  // Built from the full row, so the comparison fails for a surplus column as well as for a missing
  // or different one.
  Json expected = Json::object();
  for (const char* column : {"id", "composition_id", "model", "started_at", "completed_at",
                             "total_prompt_tokens", "total_completion_tokens"})
    expected[column] = full[column];
  EXPECT_EQ(rows[0], expected);
  // The request texts are megabytes per session; the table's rows must not be read for the list.
  Json plan = db().select(
      "EXPLAIN QUERY PLAN SELECT id, composition_id, model, started_at, completed_at, total_prompt_tokens, "
      "total_completion_tokens FROM chat_session WHERE composition_id = $1 ORDER BY started_at DESC",
      Json::array({"c"}));
  std::string details;
  for (const Json& step : plan) details += step["detail"].get<std::string>() + "; ";
  // SQLite says COVERING when the index alone answers the query. A TEMP B-TREE would mean a
  // separate sort, which the index order makes needless. The plan is that of the query text
  // written out above, not of a call to getChatSessionList.
  EXPECT_THAT(details, ::testing::HasSubstr("USING COVERING INDEX idx_chat_session_list"));
  EXPECT_THAT(details, ::testing::Not(::testing::HasSubstr("TEMP B-TREE")));
}

TEST_F(ChatHistoryTest, MessagesTakeConsecutivePositionsAndKeepTheirKinds) {
  std::string session = newSession()["id"];
  // A tool call and its result are two messages joined by the same toolCallId; only the call
  // carries arguments and the flag.
  ChatMessageOptions call;
  call.toolCallId = "call_1";
  call.toolName = "get_weather";
  call.toolArguments = R"({"city":"Paris"})";
  call.isToolCall = true;
  Json first = createChatMessage(db(), session, "assistant", std::nullopt, call);
  ChatMessageOptions result;
  result.toolCallId = "call_1";
  result.toolName = "get_weather";
  Json second = createChatMessage(db(), session, "tool", "", result);
  Json third = createChatMessage(db(), session, "assistant", "");

  // Positions are given out by the storage, from 0 in each session; the caller does not pass one.
  EXPECT_EQ(first["position"], 0);
  EXPECT_EQ(second["position"], 1);
  EXPECT_EQ(third["position"], 2);
  Json stored = getChatMessages(db(), session);
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0], first);
  EXPECT_EQ(stored[1], second);
  EXPECT_EQ(stored[2], third);
  // A message without content stays null while an empty one stays "", so the two can be told apart
  // after reading.
  EXPECT_TRUE(stored[0]["content"].is_null());
  // The flag is stored as the integer 0 or 1, not as a JSON boolean.
  EXPECT_EQ(stored[0]["is_tool_call"], 1);
  EXPECT_EQ(stored[0]["tool_arguments"], R"({"city":"Paris"})");
  EXPECT_EQ(stored[1]["content"], "");
  EXPECT_TRUE(stored[1]["tool_arguments"].is_null());
  EXPECT_EQ(stored[1]["is_tool_call"], 0);
  EXPECT_EQ(stored[2]["content"], "");
  EXPECT_TRUE(stored[2]["tool_call_id"].is_null());
}

// Characters are code points: "é" takes two bytes, "😀" four, and a cut never splits one.
TEST_F(ChatHistoryTest, LongTextsComeCutToTheirStartAndTheRestInParts) {
  std::string session = newSession()["id"];
  const std::string answer = "aé😀b" + std::string(20, 'x') + "€";  // 25 characters, 32 bytes
  ChatMessageOptions call;
  call.toolCallId = "call_1";
  call.toolArguments = R"({"city":"Zürich"})";
  call.isToolCall = true;
  Json callRow = createChatMessage(db(), session, "assistant", std::nullopt, call);
  Json answerRow = createChatMessage(db(), session, "assistant", answer);

  // At most 3 characters of each long text come back, and the _chars columns give the full length,
  // so a reader can tell that more is left. A null text has a null length.
  Json heads = getChatMessageHeads(db(), session, 3);
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_TRUE(heads[0]["content"].is_null());
  EXPECT_TRUE(heads[0]["content_chars"].is_null());
  EXPECT_EQ(heads[0]["tool_arguments"], "{\"c");
  EXPECT_EQ(heads[0]["tool_arguments_chars"], 17);
  EXPECT_EQ(heads[1]["content"], "aé😀");
  EXPECT_EQ(heads[1]["content_chars"], 25);
  EXPECT_TRUE(heads[1]["tool_arguments_chars"].is_null());
  // Every other column as getChatMessages gives it.
  Json whole = getChatMessages(db(), session);
  for (std::size_t i = 0; i < 2; ++i) {
    for (const auto& [column, value] : whole[i].items()) {
      if (column != "content" && column != "tool_arguments") {
        // The two cut columns are left out; everything else must match the full row.
        EXPECT_EQ(heads[i][column], value) << column;
      }
    }
  }
  // A limit above the text's 25 characters gives it whole.
  EXPECT_EQ(getChatMessageHeads(db(), session, 100)[1]["content"], answer);

  std::string id = answerRow["id"];
  std::string joined = heads[1]["content"];
  // Goes on where the 3-character head ended. The parts start at 3, 7, 11, 15, 19 and 23, and the
  // last asks for 4 characters but gets the 2 that remain.
  for (std::int64_t start = 3; start < 25; start += 4)
    joined += getChatMessageText(db(), id, "content", start, 4).value();
  EXPECT_EQ(joined, answer);
  // Positions count from 0, so 24 is the last of 25 characters. A start at the very end gives an
  // empty string, not an error or a missing value.
  EXPECT_EQ(getChatMessageText(db(), id, "content", 24, 10), "€");
  EXPECT_EQ(getChatMessageText(db(), id, "content", 25, 10), "");
  // The arguments begin with the nine characters {"city":", so the city's name starts at position
  // 9.
  EXPECT_EQ(getChatMessageText(db(), callRow["id"], "tool_arguments", 9, 6), "Zürich");
  // No value stands both for a null text and for an unknown message.
  EXPECT_EQ(getChatMessageText(db(), callRow["id"], "content", 0, 6), std::nullopt);
  EXPECT_EQ(getChatMessageText(db(), "unknown", "content", 0, 6), std::nullopt);
  // A column name cannot be bound as an SQL parameter, so a name other than the text columns has
  // to be refused before it reaches the query.
  EXPECT_THROW(getChatMessageText(db(), id, "role", 0, 6), Error);
  EXPECT_THROW(getChatMessageText(db(), id, "content; DROP TABLE chat_message", 0, 6), Error);
  EXPECT_THROW(getChatMessageText(db(), id, "content", -1, 6), Error);
}

TEST_F(ChatHistoryTest, AnOpenSessionKeepsItsStoredCallsReadable) {
  std::string session = newSession()["id"];
  ChatMessageOptions call;
  call.toolCallId = "call_1";
  call.isToolCall = true;
  createChatMessage(db(), session, "assistant", std::nullopt, call);
  Json stored = getChatSession(db(), session).value();
  // A session that was never completed has no end time, yet its messages can be read like those of
  // a finished one.
  EXPECT_TRUE(stored["completed_at"].is_null());
  EXPECT_EQ(getChatMessages(db(), session).size(), 1u);
}

TEST_F(ChatHistoryTest, TheDatabaseRefusesABadRoleAndAMissingSession) {
  std::string session = newSession()["id"];
  // The tests above store the roles assistant and tool; user is refused.
  EXPECT_THROW(createChatMessage(db(), session, "user", "hi"), Error);
  // Deleting the composition takes its sessions along, so a message that arrives afterwards has
  // nothing to belong to and fails instead of being stored alone.
  deleteCompositionById(db(), "c");
  EXPECT_THROW(createChatMessage(db(), session, "assistant", "late"), Error);
  EXPECT_EQ(getChatSession(db(), session), std::nullopt);
}

}  // namespace
}  // namespace korvella
