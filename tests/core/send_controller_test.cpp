/*
 * Runs whole sends through SendController against a local fake model service and checks the
 * requests, the database rows and the events emitted. A test queues replies, starts a send, then
 * runs the loop until a tool call is pending or the send has ended. Tool results are handed in by
 * session id and call index; a complete round triggers the next request. The session row is stored
 * at the start, messages as the rounds proceed, completion time and totals with the final answer.
 * Failures give one error toast, aborts none.
 */
#include "core/sends/send_controller.hpp"

#include "core/context/command_registry.hpp"
#include "core/history/chat_history.hpp"
#include "core/model/http_client.hpp"
#include "core/model/openrouter_client.hpp"
#include "core/resolution/resolution.hpp"
#include "core/sends/send_commands.hpp"
#include "tests/core/support/closing_server.hpp"
#include "tests/core/support/send_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvella {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::kTestServiceKey;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const char* kWeatherParameters = R"({"type": "object", "properties": {"city": {"type": "string"}}})";

class SendControllerTest : public test::SendFixture {
 protected:
  SendControllerTest() {
    credentials.put(kServiceKeySetting, kTestServiceKey);
    controller = std::make_shared<SendController>(*core);
  }
  // A test must therefore wait for its sends to end before it returns, after aborting those that
  // would not end by themselves. The check runs while the controller still exists, as members are
  // destroyed after this body.
  ~SendControllerTest() override {
    // Nothing may be left running into the next test.
    EXPECT_TRUE(controller->sends().empty());
  }

  // The controller is built on *core, so the old one is dropped before open() sets things up for
  // the new address. The tests that call this put the service key in again afterwards.
  void reopen(const std::string& baseUrl) {
    controller.reset();
    open(baseUrl);
    controller = std::make_shared<SendController>(*core);
  }

  // Waits for the outcome of starting, a refusal or a stored session, not for the end of the send;
  // that is what waitForEnd is for.
  SendStart start(std::optional<ActiveComposition> composition) {
    return await(controller->send(std::move(composition)));
  }
  // Starts a send that must not be refused, and gives its session id.
  std::string started(ActiveComposition composition) {
    auto result = start(std::move(composition));
    // The refusal is dereferenced only when the check fails, and then it has a value.
    EXPECT_FALSE(result.refusal) << *result.refusal;
    return result.session.value()["id"].get<std::string>();
  }
  // Two messages, a system and a user turn. The counts of messages in later requests build on this
  // 2.
  ActiveComposition simple(std::vector<ToolLinkChoice> links = {}) {
    return composition(Json::array({textMessage("system", "Be brief."), textMessage("user", "Weather?")}), {},
                       std::move(links));
  }

  // Gives null once the send has ended, because the controller drops it then. The pointer belongs
  // to the controller, so fetch it again after the loop has run instead of keeping it.
  const SendContext* running(const std::string& id) const {
    auto it = controller->sends().find(id);
    return it == controller->sends().end() ? nullptr : it->second.get();
  }
  // Pass callId when a send has several rounds: it ties the wait to the first call of the expected
  // round, so an earlier round cannot satisfy it. The calls are looked at only while results are
  // awaited, when there is at least one.
  bool waitForToolCall(const std::string& id, const std::string& callId = "") {
    return runUntil([&] {
      auto* context = running(id);
      return context && context->awaitingToolResults &&
             (callId.empty() || context->pendingToolCalls[0]["id"] == callId);
    });
  }
  bool waitForEnd(const std::string& id, std::chrono::milliseconds timeout = 5s) {
    return runUntil([&] { return !running(id); }, timeout);
  }
  Json sessionRow(const std::string& id) { return getChatSession(db(), id).value_or(Json()); }
  Json messages(const std::string& id) { return getChatMessages(db(), id); }
  // Also checks that each toast is an error, so a test that expects no texts at all rules out
  // toasts of other types as well.
  std::vector<std::string> toastTexts() const {
    std::vector<std::string> texts;
    for (const auto& toast : sink.toasts()) {
      EXPECT_EQ(toast["type"], "error");
      texts.push_back(toast["message"]);
    }
    return texts;
  }
  // Null is not the same as zero here: a send that completes without reported usage has totals of
  // 0, while one that was aborted or failed has none.
  void expectIncomplete(const std::string& id) {
    Json session = sessionRow(id);
    EXPECT_TRUE(session["completed_at"].is_null());
    EXPECT_TRUE(session["total_prompt_tokens"].is_null());
    EXPECT_TRUE(session["total_completion_tokens"].is_null());
  }
  // The key may stand in the Authorization header only.
  void expectKeyOnlyInTheHeader() {
    // The whole payload is searched as text, so the key is found however deeply it is nested, even
    // inside an error message.
    for (const auto& [name, payload] : sink.emitted) {
      EXPECT_EQ(payload.dump().find(kTestServiceKey), std::string::npos) << name;
    }
    for (const char* table : {"chat_session", "chat_message", "app_settings"}) {
      EXPECT_EQ(allRows(table).dump().find(kTestServiceKey), std::string::npos) << table;
    }
    // Requires the key in the header of each request received, so the check covers its presence
    // there as well as its absence from the body.
    for (const auto& request : service.requests()) {
      EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kTestServiceKey);
      EXPECT_EQ(request.body.find(kTestServiceKey), std::string::npos);
    }
  }

  std::shared_ptr<SendController> controller;
};

TEST_F(SendControllerTest, TwoToolCallsAnsweredGoBackAsTurns) {
  auto weather = tool("get_weather", "Weather of a city", kWeatherParameters);
  auto unused = tool("unused", "", "{}");
  auto toolReply = FakeReply::toolCalls(
      {{"call_a1", "get_weather", R"({"city":"Paris"})"}, {"call_b2", "get_weather", R"({"city":"Rome"})"}},
      "Checking both.");
  // Taken from the reply itself, so the later comparisons show that the calls are passed on as the
  // service sent them.
  const Json calls = Json::parse(toolReply.body())["choices"][0]["message"]["tool_calls"];
  service.enqueue(toolReply).enqueue(FakeReply::answer("Paris 18, Rome 24", 30, 12));

  // Three links, one definition: the disabled tool is left out, and the link whose tool does not
  // exist is skipped without failing the send.
  auto id = started(simple({{weather, true}, {unused, false}, {"deleted-tool", true}}));
  Json definitions = Json::array({Json{{"type", "function"},
                                       {"function",
                                        {{"name", "get_weather"},
                                         {"description", "Weather of a city"},
                                         {"parameters", Json::parse(kWeatherParameters)}}}}});
  EXPECT_EQ(sessionRow(id)["tools_sent"], stringifyJs(definitions));
  ASSERT_TRUE(waitForToolCall(id));
  // The messageCount of 2 stands for the two stored call rows. The prompt's own messages are not
  // part of it; they are kept in the session's resolved_messages.
  EXPECT_EQ(controller->snapshot()["sends"][id], (Json{{"state", "tool_call"},
                                                       {"pendingToolCalls", calls},
                                                       {"currentToolCallIndex", 0},
                                                       {"messageCount", 2}}));

  controller->handleToolResponse(id, 0, "18C");
  // Answering call 0 moves the index to the next open call, and the round stays open until call 1
  // has a result too.
  EXPECT_EQ(running(id)->currentToolCallIndex, 1);
  EXPECT_EQ(messages(id).size(), 2u);  // results are stored once the round is complete
  // An empty text is a valid result: it completes the round and goes to the model as an empty tool
  // turn.
  controller->handleToolResponse(id, 1, "");
  ASSERT_TRUE(waitForEnd(id));

  ASSERT_EQ(service.requestCount(), 2u);
  auto first = service.requests()[0].json();
  auto second = service.requests()[1].json();
  // The second request repeats the first one's messages, then adds the assistant turn with its
  // calls and one tool turn per call, in call order. The dumps are compared, so the order of the
  // keys counts too.
  Json expected = first["messages"];
  expected.push_back(Json{{"role", "assistant"}, {"content", "Checking both."}, {"tool_calls", calls}});
  expected.push_back(Json{{"role", "tool"}, {"content", "18C"}, {"tool_call_id", "call_a1"}});
  expected.push_back(Json{{"role", "tool"}, {"content", ""}, {"tool_call_id", "call_b2"}});
  EXPECT_EQ(second["messages"].dump(), expected.dump());
  EXPECT_EQ(first["tools"], definitions);
  EXPECT_EQ(second["tools"], definitions);
  EXPECT_EQ(stringifyJs(first["messages"]), sessionRow(id)["resolved_messages"]);

  Json rows = messages(id);
  ASSERT_EQ(rows.size(), 5u);
  // Positions run through the whole session: calls at 0 and 1, results at 2 and 3, the answer at
  // 4. A result row repeats the call's id and tool name but not its arguments. The "Checking
  // both." that came with the calls went back to the model, yet the call rows have null content.
  auto row = [&](int i) {
    const Json& r = rows[i];
    return Json::array({r["position"], r["role"], r["content"], r["tool_call_id"], r["tool_name"],
                        r["tool_arguments"], r["is_tool_call"]});
  };
  EXPECT_EQ(row(0),
            Json::parse(R"([0, "assistant", null, "call_a1", "get_weather", "{\"city\":\"Paris\"}", 1])"));
  EXPECT_EQ(row(1),
            Json::parse(R"([1, "assistant", null, "call_b2", "get_weather", "{\"city\":\"Rome\"}", 1])"));
  EXPECT_EQ(row(2), Json::parse(R"([2, "tool", "18C", "call_a1", "get_weather", null, 0])"));
  EXPECT_EQ(row(3), Json::parse(R"([3, "tool", "", "call_b2", "get_weather", null, 0])"));
  EXPECT_EQ(row(4), Json::parse(R"([4, "assistant", "Paris 18, Rome 24", null, null, null, 0])"));

  Json session = sessionRow(id);
  EXPECT_FALSE(session["completed_at"].is_null());
  EXPECT_EQ(session["total_prompt_tokens"], 30);  // the tool round reported no usage
  EXPECT_EQ(session["total_completion_tokens"], 12);
  EXPECT_TRUE(toastTexts().empty());
  // Nothing of a finished send stays in the controller; from here on the database is the only
  // record.
  EXPECT_EQ(controller->snapshot(), (Json{{"sends", Json::object()}, {"liveSessions", Json::array()}}));
}

TEST_F(SendControllerTest, TotalsAddUpAndMissingContentIsTheEmptyText) {
  auto noContent = Json::parse(R"({"choices": [{"index": 0, "message": {"role": "assistant"}}]})");
  auto nullContent = Json::parse(R"({"choices": [{"message": {"role": "assistant", "content": null}}],
                                     "usage": {"prompt_tokens": 4}})");
  struct Case {
    std::vector<FakeReply> replies;
    std::string text;
    int prompt, completion;
  };
  // The last case adds up two rounds: 5 + 7 = 12 prompt tokens and 3 + 2 = 5 completion tokens.
  // Where usage is missing, in whole or in part, the missing number counts as 0, as in the third
  // case with 4 and 0.
  std::vector<Case> cases = {
      {{FakeReply::answer("Hi")}, "Hi", 0, 0},
      {{FakeReply::json(noContent)}, "", 0, 0},
      {{FakeReply::json(nullContent)}, "", 4, 0},
      {{FakeReply::toolCalls({{"c1", "t", "{}"}}).withUsage(5, 3), FakeReply::answer("done", 7, 2)},
       "done",
       12,
       5},
  };
  for (auto& c : cases) {
    for (auto& reply : c.replies) service.enqueue(reply);
    auto id = started(simple());
    // Two replies mean that the first is a tool round, which has to be answered before the second
    // is asked for.
    if (c.replies.size() > 1) {
      ASSERT_TRUE(waitForToolCall(id));
      controller->handleToolResponse(id, 0, "r");
    }
    ASSERT_TRUE(waitForEnd(id));
    // The last row is the final answer, also when call and result rows come before it.
    EXPECT_EQ(messages(id).back()["content"], c.text);
    Json session = sessionRow(id);
    EXPECT_FALSE(session["completed_at"].is_null()) << c.text;
    EXPECT_EQ(session["total_prompt_tokens"], c.prompt) << c.text;
    EXPECT_EQ(session["total_completion_tokens"], c.completion) << c.text;
  }
  EXPECT_TRUE(toastTexts().empty());
}

// Queues eleven tool rounds, call_0 to call_10, and answers ten. The eleventh reply must stay
// unused, because the limit stops the send before another request goes out.
TEST_F(SendControllerTest, TenRoundsThenTheRoundLimit) {
  for (int i = 0; i <= MAX_TOOL_ROUNDS; ++i) {
    service.enqueue(FakeReply::toolCalls({{"call_" + std::to_string(i), "lookup", "{}"}}));
  }
  auto id = started(simple());
  for (int i = 0; i < MAX_TOOL_ROUNDS; ++i) {
    // Waiting for the round's own call id keeps a result from being handed to the round before it.
    ASSERT_TRUE(waitForToolCall(id, "call_" + std::to_string(i))) << i;
    controller->handleToolResponse(id, 0, "result " + std::to_string(i));
  }
  ASSERT_TRUE(waitForEnd(id));
  // Keeps the loop running a little longer, so that an eleventh request sent by mistake would show
  // up in the count.
  runUntil([] { return false; }, 200ms);

  EXPECT_EQ(service.requestCount(), 10u);
  // The tenth request carries the 2 original messages plus a call turn and a result turn for each
  // of the 9 finished rounds, 20 in all.
  EXPECT_EQ(service.requests()[9].json()["messages"].size(), 2u + 2 * 9);
  EXPECT_EQ(toastTexts(), std::vector<std::string>{"Too many tool call rounds (>10). Stopping."});
  Json rows = messages(id);
  // Ten calls and ten results are stored, the last one at index 19. The tenth result is kept
  // although it was not sent to the model.
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows[19]["content"], "result 9");
  expectIncomplete(id);
}

TEST_F(SendControllerTest, AbortDuringARequestEndsAtOnceWithoutANotification) {
  // The first reply is held back, so the request is surely still open when the abort comes. The
  // second is there to be noticed if the send went on after all.
  service.enqueue(FakeReply::answer("too late").heldBeforeHead()).enqueue(FakeReply::answer("never asked"));
  auto id = started(simple());
  ASSERT_TRUE(runUntil([&] { return service.requestCount() == 1; }));
  auto begun = std::chrono::steady_clock::now();
  controller->abort(id);
  ASSERT_TRUE(waitForEnd(id, 1s));
  // The service has not answered yet, so ending this fast proves that the abort does not wait for
  // it.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 500ms);

  service.release();
  // Gives the released answer time to arrive; it must neither be stored nor bring the send back.
  runUntil([] { return false; }, 200ms);
  EXPECT_EQ(service.requestCount(), 1u);
  EXPECT_TRUE(toastTexts().empty());
  EXPECT_TRUE(messages(id).empty());
  expectIncomplete(id);
  controller->abort(id);  // no running send of that id: nothing
}

// With two calls and one answer the round is incomplete, so the first result has not been stored
// yet, and the abort discards it. The two call rows were stored when the calls arrived, and they
// stay.
TEST_F(SendControllerTest, AbortDuringAToolWaitStoresNoResult) {
  service.enqueue(FakeReply::toolCalls({{"c1", "lookup", "{}"}, {"c2", "lookup", "{}"}}))
      .enqueue(FakeReply::answer("never asked"));
  auto id = started(simple());
  ASSERT_TRUE(waitForToolCall(id));
  controller->handleToolResponse(id, 0, "first");
  controller->abort(id);
  ASSERT_TRUE(waitForEnd(id, 500ms));
  // The send is gone by now, so a late result finds nothing to complete and starts no request.
  controller->handleToolResponse(id, 1, "too late");
  runUntil([] { return false; }, 100ms);

  EXPECT_EQ(service.requestCount(), 1u);
  EXPECT_TRUE(toastTexts().empty());
  Json rows = messages(id);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]["is_tool_call"], 1);
  expectIncomplete(id);
}

TEST_F(SendControllerTest, ToolResultsOnlyCountForThePendingRound) {
  service.enqueue(FakeReply::toolCalls({{"c1", "lookup", "{}"}, {"c2", "lookup", "{}"}}))
      .enqueue(FakeReply::answer("ok"));
  auto id = started(simple());
  controller->handleToolResponse(id, 0, "before any call");  // still sending: nothing
  ASSERT_TRUE(waitForToolCall(id));
  // Neither an index past the end nor a negative one may be used on the list of calls, and an
  // unknown session is ignored in the same way. The index staying at 0 shows that none of them
  // counted as an answer.
  controller->handleToolResponse(id, 5, "no such call");
  controller->handleToolResponse(id, -1, "no such call");
  controller->handleToolResponse("other-session", 0, "no such send");
  EXPECT_EQ(running(id)->currentToolCallIndex, 0);
  // Results may come in any order, and a later text replaces an earlier one as long as the round
  // is open. The answer to call 0 completes it, so the text that follows comes too late.
  controller->handleToolResponse(id, 1, "second");
  controller->handleToolResponse(id, 1, "second, replaced");
  controller->handleToolResponse(id, 0, "first");
  controller->handleToolResponse(id, 0, "after the round was complete");
  ASSERT_TRUE(waitForEnd(id));
  // Rows 0 and 1 are the calls. The results follow in call order, not in the order in which they
  // were given.
  Json rows = messages(id);
  EXPECT_EQ(rows[2]["content"], "first");
  EXPECT_EQ(rows[3]["content"], "second, replaced");
}

TEST_F(SendControllerTest, RefusalsComeInTheirOrderAndStoreNothing) {
  responseFormat("broken", "{not json");
  struct Case {
    std::string text;
    std::string model;
    std::string format;
    std::string refusal;
  };
  // Each case cures the fault reported before it and keeps those that come later, which shows the
  // order: variables, model, resource names, response format. In the first, city has no variable
  // and date has an empty value; both count as unset and are listed in the order of the text.
  const Case cases[] = {
      {"[[city]] {{missing}} [[date]]", "", "broken", "Set values for: [[city]], [[date]]"},
      {"{{missing}}", "", "broken", "Select a model first"},
      {"{{missing}}", "m", "broken",
       R"(Unresolved resource: "{{missing}}". No block, response format, RAG space, or CSV with that name.)"},
      {"fine", "m", "broken", R"(Invalid JSON in response format "broken")"},
  };
  for (const auto& c : cases) {
    auto active = composition(Json::array({textMessage("user", c.text)}), {{"date", ""}});
    active.settings.model = c.model;
    active.settings.responseFormat = c.format;
    auto result = start(active);
    EXPECT_EQ(result.refusal.value_or("(started)"), c.refusal);
    EXPECT_FALSE(result.session);
  }
  // Without a composition there is nothing to send: the reply has neither a refusal nor a session,
  // and it is no error.
  EXPECT_EQ(toJson(start(std::nullopt)), (Json{{"refusal", nullptr}, {"session", nullptr}}));
  EXPECT_TRUE(allRows("chat_session").empty());
  EXPECT_EQ(service.requestCount(), 0u);
  EXPECT_TRUE(controller->sends().empty());
  EXPECT_TRUE(sink.emitted.empty());
}

TEST_F(SendControllerTest, ToolParametersThatAreNotJsonFailTheSendItself) {
  auto broken = tool("broken", "", "{oops");
  // Unlike a refusal, which is a normal result, this makes the call itself fail, so it is read
  // through failureOf.
  EXPECT_THAT(failureOf(controller->send(simple({{broken, true}}))), StartsWith("Invalid JSON: "));
  // Disabled, it contributes nothing and spoils nothing.
  service.enqueue(FakeReply::answer("ok"));
  auto id = started(simple({{broken, false}}));
  ASSERT_TRUE(waitForEnd(id));
  // The one session belongs to the second send; the failed one did not get as far as storing its
  // own.
  EXPECT_EQ(allRows("chat_session").size(), 1u);
  // Without an enabled tool the key is absent from the request, not an empty list, and the session
  // records null.
  EXPECT_FALSE(service.requests()[0].json().contains("tools"));
  EXPECT_TRUE(sessionRow(id)["tools_sent"].is_null());
}

TEST_F(SendControllerTest, TheResponseFormatGoesOnlyWhenItExists) {
  responseFormat("answer", R"({"type": "object", "properties": {"a": {"type": "number"}}})");
  Json expected = Json::parse(R"({"type": "json_schema", "json_schema": {"name": "answer", "strict": true,
    "schema": {"type": "object", "properties": {"a": {"type": "number"}}}}})");
  // "gone" names a format that does not exist. The send goes ahead without one instead of being
  // refused, unlike for a format that exists but is broken.
  for (std::string name : {"answer", "gone"}) {
    service.enqueue(FakeReply::answer("{}"));
    auto active = simple();
    active.settings.responseFormat = name;
    // 0.25 and 0.5 are exact in binary, so they can be compared for equality after passing through
    // JSON and the database.
    active.settings.temperature = 0.25;
    active.settings.maxTokens = 300;
    active.settings.topP = 0.5;
    auto id = started(active);
    ASSERT_TRUE(waitForEnd(id));
    auto body = service.requests().back().json();
    Json session = sessionRow(id);
    if (name == "answer") {
      EXPECT_EQ(body["response_format"], expected);
      EXPECT_EQ(session["response_format_sent"], stringifyJs(expected));
    } else {
      EXPECT_FALSE(body.contains("response_format"));
      EXPECT_TRUE(session["response_format_sent"].is_null());
    }
    EXPECT_EQ(body["temperature"], 0.25);
    EXPECT_EQ(body["max_tokens"], 300);
    EXPECT_EQ(body["top_p"], 0.5);
    EXPECT_EQ(session["temperature"], 0.25);
    EXPECT_EQ(session["max_tokens"], 300);
  }
}

// The key is looked up after the session is stored, so the send starts normally, then ends with a
// toast and an open session, and no request reaches the service.
TEST_F(SendControllerTest, AMissingKeyStoresTheSessionThenFails) {
  credentials.put(kServiceKeySetting, "");
  auto id = started(simple());
  ASSERT_TRUE(waitForEnd(id));
  EXPECT_EQ(toastTexts(), std::vector<std::string>{"OpenRouter API key not configured. Go to Settings."});
  EXPECT_EQ(service.requestCount(), 0u);
  expectIncomplete(id);
}

TEST_F(SendControllerTest, BrokenAnswersFailClearlyOnceAndLeaveTheSessionOpen) {
  struct Case {
    FakeReply reply;
    std::string prefix;
  };
  // Covers an error status, a body that is not JSON or is empty, a cut connection, and valid JSON
  // without choices. The first HTML page arrives with 502 and is reported by its status, the
  // second with 200 and is reported as not being JSON. The last reply echoes the service key in
  // its error text, which the check after the loop needs.
  std::vector<Case> cases = {
      {FakeReply::html(502), "OpenRouter error (502): <!DOCTYPE html>"},
      {FakeReply::html(200), "The model service's answer is not JSON; it begins with: <!DOCTYPE html>"},
      {FakeReply::text(200, "plain words", "application/json"),
       "The model service's answer is not JSON; it begins with: plain words"},
      {FakeReply::text(200, "", "application/json"),
       "The model service's answer is empty; JSON was expected."},
      {FakeReply::answer("cut short").truncatedAfter(20), "Request to " + service.baseUrl() + " failed: "},
      {FakeReply::json(Json::parse(R"({"choices": []})")), "No response from model"},
      {FakeReply::json(Json::parse(R"({"id": "gen-1"})")), "No response from model"},
      {FakeReply::error(401, 401, std::string("No auth credentials found for ") + kTestServiceKey),
       "OpenRouter error (401): "},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    service.enqueue(cases[i].reply);
    auto id = started(simple());
    ASSERT_TRUE(waitForEnd(id));
    auto toasts = toastTexts();
    // Toasts and requests add up over the loop, so i + 1 means one toast and one request per case:
    // a failed request is not repeated.
    ASSERT_EQ(toasts.size(), i + 1);
    EXPECT_THAT(toasts.back(), StartsWith(cases[i].prefix));
    EXPECT_EQ(service.requestCount(), i + 1);
    EXPECT_TRUE(messages(id).empty());
    expectIncomplete(id);
  }
  // The 401 text went into a toast, so this also proves that the echoed key was taken out before
  // the event was emitted.
  expectKeyOnlyInTheHeader();
}

// A final answer of `bytes` bytes in all, whose content is filler.
const std::string kAnswerOpen = R"({"choices":[{"index":0,"message":{"role":"assistant","content":")";
const std::string kAnswerClose = R"("}}],"usage":{"prompt_tokens":7,"completion_tokens":9}})";
// The filler is what remains after the fixed parts. The size must be at least their sum, since the
// unsigned subtraction would wrap below it. An 'a' needs no escaping, so each one adds exactly one
// byte.
std::string answerOfSize(std::size_t bytes) {
  return kAnswerOpen + std::string(bytes - kAnswerOpen.size() - kAnswerClose.size(), 'a') + kAnswerClose;
}

TEST_F(SendControllerTest, AnAnswerAboveTheLimitFailsTheSendAndStoresNothingOfIt) {
  auto weather = tool("get_weather", "Weather of a city", kWeatherParameters);
  // The first round is normal and reports usage, the second is one byte too large. This shows that
  // the limit holds for later rounds too, and that the 3 and 4 tokens of the first are not written
  // as totals.
  service.enqueue(FakeReply::toolCalls({{"call_a1", "get_weather", R"({"city":"Paris"})"}}).withUsage(3, 4))
      .enqueue(FakeReply::text(200, answerOfSize(kChatAnswerLimit + 1), "application/json"));
  auto id = started(simple({{weather, true}}));
  ASSERT_TRUE(waitForToolCall(id));
  controller->handleToolResponse(id, 0, "Sunny");
  // Allows more time than usual, because the service has a body of more than 16 MiB to deliver.
  ASSERT_TRUE(waitForEnd(id, 20s));

  EXPECT_EQ(toastTexts(),
            std::vector<std::string>{"The model service's answer is larger than 16 MiB, the most "
                                     "Korvella accepts; nothing of it was kept."});
  // The session as the first round left it: its call and result, open, without totals.
  Json rows = messages(id);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["is_tool_call"], 1);
  EXPECT_EQ(rows[1]["content"], "Sunny");
  expectIncomplete(id);
  EXPECT_EQ(allRows("chat_message").size(), 2u);
}

TEST_F(SendControllerTest, AnAnswerAtTheLimitIsStoredWhole) {
  // The limit itself is still accepted; the test above refuses one byte more.
  service.enqueue(FakeReply::text(200, answerOfSize(kChatAnswerLimit), "application/json"));
  auto id = started(simple());
  ASSERT_TRUE(waitForEnd(id, 20s));
  EXPECT_TRUE(toastTexts().empty());
  Json rows = messages(id);
  ASSERT_EQ(rows.size(), 1u);
  auto content = rows[0]["content"].get<std::string>();
  // The length and the search for another character together show that the long content was
  // neither cut nor altered.
  EXPECT_EQ(content.size(), kChatAnswerLimit - kAnswerOpen.size() - kAnswerClose.size());
  EXPECT_EQ(content.find_first_not_of('a'), std::string::npos);
  EXPECT_EQ(sessionRow(id)["total_completion_tokens"], 9);
}

TEST_F(SendControllerTest, AnUnreachableServiceAndATlsFailureAreTransportFailures) {
  // The temporary server lives until the end of this statement, so the port was real but has
  // nobody listening once the URL is used.
  const std::string deadUrl = "http://127.0.0.1:" + std::to_string(test::FakeModelService().port());
  const std::string tlsUrl = "https://127.0.0.1:" + std::to_string(service.port());  // it speaks plain HTTP
  for (const auto& url : {deadUrl, tlsUrl}) {
    reopen(url);
    credentials.put(kServiceKeySetting, kTestServiceKey);
    // Starts each round with an empty list, so exactly one toast has to come from this send.
    sink.emitted.clear();
    auto id = started(simple());
    ASSERT_TRUE(waitForEnd(id, 10s));
    auto toasts = toastTexts();
    ASSERT_EQ(toasts.size(), 1u) << url;
    EXPECT_THAT(toasts[0], StartsWith("Request to " + url + " failed: "));
    expectIncomplete(id);
    expectKeyOnlyInTheHeader();
  }
  // The TLS attempt did reach the port of the fake service, but its handshake is not an HTTP
  // request and is not counted as one.
  EXPECT_EQ(service.requestCount(), 0u);
}

// A chat request may be billed: when the service drops the connection after reading it, the send
// fails once with a clear text and the request is not sent again.
TEST_F(SendControllerTest, AConnectionDroppedAfterTheRequestFailsTheSendWithoutASecondRequest) {
  test::ClosesAfterReadingServer closing;
  reopen(closing.baseUrl());
  credentials.put(kServiceKeySetting, kTestServiceKey);
  // A kept-alive connection first, as the model list leaves one behind.
  HttpRequest models;
  models.url = closing.baseUrl() + "/api/v1/models";
  EXPECT_EQ(await(core->http().request(models)).body, "ok");
  sink.emitted.clear();
  auto id = started(simple());
  ASSERT_TRUE(waitForEnd(id, 10s));
  auto toasts = toastTexts();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_THAT(toasts[0], StartsWith("Request to " + closing.baseUrl() + " failed: "));
  // HTTP clients commonly repeat a request by themselves when a reused connection turns out to be
  // closed. The text tells the user that this did not happen.
  EXPECT_THAT(toasts[0], HasSubstr("it was not sent again"));
  // Leaves time for a second POST to arrive before the count. The model list above does not add to
  // it, because posts() is about POST requests.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(closing.posts(), 1);
  expectIncomplete(id);
  EXPECT_EQ(messages(id), Json::array());
}

TEST_F(SendControllerTest, ACompositionDeletedWhileItsSendRunsEndsItOnce) {
  service.enqueue(FakeReply::answer("for nobody").heldBeforeHead());
  auto id = started(simple());
  ASSERT_TRUE(runUntil([&] { return service.requestCount() == 1; }));
  // The cascade takes the session row along while the answer is still held back. Storing the
  // answer then breaks the foreign key, code 787, which ends the send with one toast and no
  // message row.
  deleteCompositionById(db(), compositionId);
  service.release();
  ASSERT_TRUE(waitForEnd(id));
  auto toasts = toastTexts();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_THAT(toasts[0], StartsWith("error returned from database: (code: 787)"));
  EXPECT_TRUE(allRows("chat_message").empty());
  EXPECT_EQ(service.requestCount(), 1u);
}

TEST_F(SendControllerTest, SendsRunSideBySideEachWithItsOwnAbort) {
  service.enqueue(FakeReply::answer("held").heldBeforeHead()).enqueue(FakeReply::answer("second"));
  auto first = started(simple());
  // The second send may start only after the first request has arrived; otherwise it could be the
  // one to get the held reply.
  ASSERT_TRUE(runUntil([&] { return service.requestCount() == 1; }));
  auto second = started(simple());
  // Both sends are live at once, listed in the order in which they were started.
  EXPECT_EQ(controller->liveSessions(), (std::vector<std::string>{first, second}));
  ASSERT_TRUE(waitForEnd(second));
  controller->abort(first);
  ASSERT_TRUE(waitForEnd(first));
  // The second send completed while the first was still waiting, and the abort of the first did
  // not touch it.
  EXPECT_FALSE(sessionRow(second)["completed_at"].is_null());
  expectIncomplete(first);
  EXPECT_TRUE(toastTexts().empty());
}

TEST_F(SendControllerTest, TheCommandsCarryThePageShapes) {
  CommandRegistry registry;
  registerSendCommands(registry, controller);
  service.enqueue(FakeReply::toolCalls({{"c1", "lookup", "{}"}})).enqueue(FakeReply::answer("ok"));
  Json row = getCompositionById(db(), compositionId).value();
  // The composition goes in as a whole row, as the page holds it, here with a model set so that
  // the send is not refused.
  row["model"] = "openai/gpt-4o-mini";
  Json args = {{"composition", row},
               {"messages", Json::array({textMessage("user", "Hi [[who]]")})},
               {"variables", Json::array({Json{{"id", "v"}, {"name", "who"}, {"value", "you"}}})},
               {"toolLinks", Json::array()}};

  Json reply = await(registry.call("plugin:core|send", args));
  ASSERT_TRUE(reply["refusal"].is_null());
  const std::string id = reply["session"]["id"];
  EXPECT_EQ(reply["session"], sessionRow(id));
  auto states = sink.payloads(events::kSendState);
  ASSERT_FALSE(states.empty());
  // The first state is emitted when nothing is stored yet beyond the session, so the message count
  // is 0 although the prompt has a message.
  EXPECT_EQ(states[0], (Json{{"sends",
                              {{id,
                                {{"state", "sending"},
                                 {"pendingToolCalls", Json::array()},
                                 {"currentToolCallIndex", 0},
                                 {"messageCount", 0}}}}},
                             {"liveSessions", Json::array({id})}}));

  ASSERT_TRUE(waitForToolCall(id));
  EXPECT_EQ(await(registry.call("plugin:core|getSendState", Json::object())), controller->snapshot());
  // The index must be a number; the text "0" is not converted. The call fails before it reaches
  // the round, which is still pending for the correct call below.
  EXPECT_THAT(
      failureOf(registry.call("plugin:core|handleToolResponse", Json{{"sessionId", id}, {"index", "0"}})),
      StartsWith("Invalid argument \"index\""));
  EXPECT_EQ(await(registry.call("plugin:core|handleToolResponse",
                                Json{{"sessionId", id}, {"index", 0}, {"text", "r"}})),
            nullptr);
  ASSERT_TRUE(waitForEnd(id));
  EXPECT_EQ(sink.payloads(events::kSendState).back(),
            (Json{{"sends", Json::object()}, {"liveSessions", Json::array()}}));
  // Aborting a send that has already ended answers null, like a real abort, so the page need not
  // know whether it came in time.
  EXPECT_EQ(await(registry.call("plugin:core|abort", Json{{"sessionId", id}})), nullptr);

  // A missing model and a missing composition come back as ordinary replies, while a composition
  // reduced to its id fails the call as an invalid argument.
  row["model"] = "";
  args["composition"] = row;
  EXPECT_EQ(await(registry.call("plugin:core|send", args)),
            (Json{{"refusal", "Select a model first"}, {"session", nullptr}}));
  args["composition"] = nullptr;
  EXPECT_EQ(await(registry.call("plugin:core|send", args)),
            (Json{{"refusal", nullptr}, {"session", nullptr}}));
  args["composition"] = Json{{"id", compositionId}};
  EXPECT_THAT(failureOf(registry.call("plugin:core|send", args)),
              StartsWith("Invalid argument \"composition\""));
  // Of the four sends asked for through the registry, only the first stored a session.
  EXPECT_EQ(allRows("chat_session").size(), 1u);
}

}  // namespace
}  // namespace korvella
