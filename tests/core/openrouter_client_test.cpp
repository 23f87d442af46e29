/*
 * Checks how chat requests and model lists travel through OpenRouterClient: the exact bytes and
 * headers sent, the answer or failure text that comes back, and what is logged on the way. The
 * fixture joins a fake service, an HTTP client, a recording event sink and a key reader around one
 * client. A test queues its replies first, then runs the client's coroutine to its end on the
 * shared loop, then looks at the recorded requests, console lines and key reads. Replies are used
 * up in the order they were queued, so each call needs its own. The last tests sort models
 * directly by locale and reach the model list through the command registry.
 */
#include "core/model/openrouter_client.hpp"
#include "core/model/model_list.hpp"

#include "core/app/commands.hpp"
#include "core/context/command_registry.hpp"
#include "core/context/core_context.hpp"
#include "core/model/http_client.hpp"
#include "tests/core/support/fake_model_service.hpp"
#include "tests/core/support/recording_event_sink.hpp"
#include "tests/core/support/run_awaitable.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace korvella {
namespace {

using test::Failure;
using test::failureOf;
using test::FakeModelService;
using test::FakeReply;
using test::runAwaitable;
using namespace std::chrono_literals;

// The redaction checks search texts for this exact value and for its first eight characters, so a
// changed key must still start with something that appears in no expected text.
constexpr const char* kKey = "sk-or-v1-0123456789abcdef";

// Holds both shapes of content, a plain string and a list of parts with an image, so that the body
// comparison shows that either one reaches the service unchanged.
const Json kMessages = Json::parse(R"([
  {"role": "system", "content": "Be brief."},
  {"role": "user", "content": [{"type": "text", "text": "What is this?"},
                               {"type": "image_url", "image_url": {"url": "data:image/png;base64,iVBO", "detail": "auto"}}]}
])");

const Json kTool = Json::parse(R"({"type": "function", "function": {"name": "get_weather",
  "description": "Weather of a city", "parameters": {"type": "object", "properties": {"city": {"type": "string"}}}}})");

const Json kResponseFormat = Json::parse(R"({"type": "json_schema", "json_schema": {"name": "answer",
  "strict": true, "schema": {"type": "object"}}})");

// Members are initialized in the order they are declared, and that order matters: http needs the
// address of service, and client needs http, service and events. Moving one of them above what it
// uses would hand over an object that is not yet constructed.
class OpenRouterClientTest : public ::testing::Test {
 protected:
  asio::io_context loop;  // first: it must outlive the client that posts to it
  // A test may assign this between calls. An empty optional stands for a key that was not set,
  // which is a different input from an empty string.
  std::optional<std::string> key = std::string(kKey);
  // Lets a test tell that a call failed or succeeded without asking for the key at all.
  int keyReads = 0;
  FakeModelService service;
  HttpClient http{service.baseUrl()};
  test::RecordingEventSink events;
  OpenRouterClient client{http, service.baseUrl(), events,
                          [this]() -> asio::awaitable<std::optional<std::string>> {
                            // Counted when the coroutine runs, not when the client is built. The
                            // key is copied out at that moment, so a later assignment to it shows
                            // up in the next request.
                            ++keyReads;
                            co_return key;
                          }};

  // For calls that should succeed; it gives back the parsed answer. The default options make a
  // request with nothing but the model and the messages.
  Json send(OpenRouterOptions options = {}) {
    return runAwaitable(loop, client.sendToOpenRouter(kMessages, "openai/gpt-4o-mini", std::move(options)));
  }
  // The counterpart of send for calls that should fail: the error comes back as a Failure with its
  // text and whether it was an abort, so a test can compare both.
  Failure sendFailure(OpenRouterOptions options = {}) {
    return failureOf(loop, client.sendToOpenRouter(kMessages, "openai/gpt-4o-mini", std::move(options)));
  }
  // Looks for the whole key in the failure text and in the console lines recorded so far. The sink
  // is not emptied between calls, so in a loop the lines of earlier cases are searched again.
  void expectKeyNowhere(const Failure& failure) {
    EXPECT_EQ(failure.text.find(kKey), std::string::npos) << failure.text;
    for (const auto& line : events.console()) {
      EXPECT_EQ(line["message"].get<std::string>().find(kKey), std::string::npos) << line.dump();
    }
  }
};

// The body is compared as text, not as parsed JSON, so a changed member order or number format
// fails here even though the service would read the same values.
TEST_F(OpenRouterClientTest, SendsTheBodyInItsOrderWithTheFourHeaders) {
  service.enqueue(FakeReply::answer("Hi"));
  OpenRouterOptions options;
  options.temperature = 0.7;
  options.maxTokens = 256;
  options.topP = 1.0;
  options.tools = Json::array({kTool});
  options.responseFormat = kResponseFormat;
  send(options);

  ASSERT_EQ(service.requestCount(), 1u);
  auto request = service.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/api/v1/chat/completions");
  // The order of this list is the order the members must have in the body.
  Json expected = {{"model", "openai/gpt-4o-mini"},
                   {"messages", kMessages},
                   {"temperature", 0.7},
                   {"max_tokens", 256},
                   {"top_p", 1.0},
                   {"tools", Json::array({kTool})},
                   {"response_format", kResponseFormat}};
  EXPECT_EQ(request.body, stringifyJs(expected));
  // A whole number held as a double has to be written as JavaScript writes it: 1.0 becomes 1, not
  // 1.0. Checked on its own because the expected body above goes through the same stringifyJs and
  // would change along with it.
  EXPECT_NE(request.body.find(R"("top_p":1,)"), std::string::npos);
  EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("HTTP-Referer"), kOpenRouterSiteUrl);
  EXPECT_EQ(request.header("X-Title"), "Korvella");
}

// Lists the members that each set of options must produce. Zero counts as a given value and is
// sent, while an unset option and an empty tool list leave their member out.
TEST_F(OpenRouterClientTest, SendsEachOptionOnlyUnderItsCondition) {
  struct Case {
    const char* what;
    OpenRouterOptions options;
    std::vector<std::string> members;
  };
  // Builds options from the defaults by applying one change, so that a case names just the options
  // it is about. In the last case the format is set before the tools, yet tools must still come
  // first in the body.
  auto with = [](auto change) {
    OpenRouterOptions options;
    change(options);
    return options;
  };
  std::vector<Case> cases = {
      {"nothing given", {}, {"model", "messages"}},
      {"max_tokens null",
       with([](auto& o) { o.temperature = 1.0, o.topP = 0.5, o.maxTokens = std::nullopt; }),
       {"model", "messages", "temperature", "top_p"}},
      {"zeros are given values",
       with([](auto& o) { o.temperature = 0.0, o.maxTokens = 0; }),
       {"model", "messages", "temperature", "max_tokens"}},
      {"empty tool list", with([](auto& o) { o.tools = Json::array(); }), {"model", "messages"}},
      {"tools and format",
       with([](auto& o) { o.responseFormat = kResponseFormat, o.tools = Json::array({kTool}); }),
       {"model", "messages", "tools", "response_format"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    service.enqueue(FakeReply::answer("ok"));
    send(cases[i].options);
    // Requests pile up over the loop, so case i is found at index i. This holds only while each
    // case sends exactly one request.
    auto body = service.requests().at(i).json();
    std::vector<std::string> members;
    for (const auto& member : body.items()) members.push_back(member.key());
    EXPECT_EQ(members, cases[i].members) << cases[i].what;
  }
}

// The reply starts with blank lines and spaces, which must not disturb parsing. The log shows the
// request first and the answer second, both indented by two.
TEST_F(OpenRouterClientTest, GivesTheAnswerUnchangedAndLogsBothSides) {
  auto reply =
      FakeReply::toolCalls({{"call_a1", "get_weather", R"({"city":"Paris"})"}}, "").withUsage(29, 33);
  // Taken before the whitespace is added, so it is the bare JSON that the client should return and
  // log.
  Json expectedAnswer = Json::parse(reply.body());
  service.enqueue(reply.withLeadingWhitespace("\n\n   \n"));
  Json answer = send();

  EXPECT_EQ(answer, expectedAnswer);
  // Equal dumps also show that nothing was added, dropped or rewritten on the way.
  EXPECT_EQ(answer.dump(), expectedAnswer.dump());  // member order too
  ASSERT_EQ(events.console().size(), 2u);
  Json body = {{"model", "openai/gpt-4o-mini"}, {"messages", kMessages}};
  EXPECT_EQ(events.console()[0]["level"], "log");
  EXPECT_EQ(events.console()[0]["message"], "[Korvella] API request body: " + stringifyJs(body, 2));
  EXPECT_EQ(events.console()[1]["message"], "[Korvella] API response: " + stringifyJs(expectedAnswer, 2));
}

// Each reply must become one failure text. The code in brackets is the one inside the error object
// if there is one, otherwise the HTTP status: a 200 answer holding code 502 reads "(502)", and one
// holding just a message reads "(200)". An error may also sit inside a choice, where its code can
// be a word such as server_error.
TEST_F(OpenRouterClientTest, FailsWithWhatTheServiceSaid) {
  struct Case {
    FakeReply reply;
    std::string text;
    // Set where the end of the text comes from the transport and its wording is not fixed here.
    bool prefixOnly = false;
  };
  const auto rateLimited = FakeReply::error(429, 429, "Rate limited");
  const auto htmlPage = FakeReply::html(502);
  Case cases[] = {
      {FakeReply::text(401, "denied"), "OpenRouter error (401): denied"},
      {rateLimited, "OpenRouter error (429): " + rateLimited.body()},
      {htmlPage, "OpenRouter error (502): " + htmlPage.body()},
      // Errors inside a successful answer: what the service said, not an empty answer.
      {FakeReply::error(200, 502, "Provider returned error").withLeadingWhitespace("\n \n"),
       "OpenRouter error (502): Provider returned error"},
      {FakeReply::json(Json::parse(R"({"choices": [{"index": 0, "finish_reason": "error",
         "message": {"role": "assistant", "content": ""},
         "error": {"code": "server_error", "message": "Upstream died"}}]})")),
       "OpenRouter error (server_error): Upstream died"},
      {FakeReply::json(Json::parse(R"({"error": {"message": "No code given"}})")),
       "OpenRouter error (200): No code given"},
      {FakeReply::html(200),
       "The model service's answer is not JSON; it begins with: <!DOCTYPE html><html><body><h1>Bad "
       "gateway</h1></body></html>"},
      {FakeReply::text(200, R"({"choices": [)", "application/json"),
       R"(The model service's answer is not JSON; it begins with: {"choices": [)"},
      {FakeReply::text(200, " \n \n", "application/json"),
       "The model service's answer is empty; JSON was expected."},
      {FakeReply::text(200, "", "application/json"),
       "The model service's answer is empty; JSON was expected."},
      {FakeReply::answer("cut short").truncatedAfter(12),
       "Request to " + service.baseUrl() + " failed: ", true},
  };
  for (auto& c : cases) {
    service.enqueue(c.reply);
    auto failure = sendFailure();
    EXPECT_TRUE(failure.failed && !failure.aborted) << c.text;
    if (c.prefixOnly) {
      // rfind with position 0 can match only at the start, so a result of 0 means the text begins
      // with the expected prefix.
      EXPECT_EQ(failure.text.rfind(c.text, 0), 0u) << failure.text;
    } else {
      EXPECT_EQ(failure.text, c.text);
    }
    expectKeyNowhere(failure);
  }
}

// What a notification shows of an answer that is not JSON: its first 200 characters on one
// line, with nothing in them that acts on the text around it, and no part of the key.
TEST_F(OpenRouterClientTest, AnAnswerThatIsNotJsonShowsItsFirstCharactersSafely) {
  const std::string prefix = "The model service's answer is not JSON; it begins with: ";
  // 190 dots and the 25 characters of the key make 215, so a cut at 200 falls inside the key. The
  // key therefore has to be replaced before the cut: 190 dots and the 8 characters of "[hidden]"
  // make 198, which fits and gets no ellipsis. Cutting first would leave ten characters of the key
  // that no longer match the whole.
  const std::string keyAtTheCut = std::string(190, '.') + kKey;
  struct Case {
    std::string body;
    std::string shown;
  };
  const Case cases[] = {
      {"\n\n  <html>\r\n\t<body>\n\n\nBad gateway\n</body>\n", "<html> <body> Bad gateway </body>"},
      {std::string(200, 'x'), std::string(200, 'x')},
      {std::string(201, 'x'), std::string(200, 'x') + "…"},
      {std::string(300, 'x') + "\xE2\x82\xAC", std::string(200, 'x') + "…"},
      {std::string(199, 'x') + "€€", std::string(199, 'x') + "€…"},
      {"<p>\x1B[31mred\x7F\u202Eevil\u2066x\u2069\u200F\xC2\x85</p>",
       "<p>\\u001B[31mred\\u007F\\u202Eevil\\u2066x\\u2069\\u200F\\u0085</p>"},
      {std::string("a\0b", 3), "a\\u0000b"},
      {keyAtTheCut, std::string(190, '.') + "[hidden]"},
  };
  for (const auto& c : cases) {
    service.enqueue(FakeReply::text(200, c.body, "text/html"));
    auto failure = sendFailure();
    EXPECT_EQ(failure.text, prefix + c.shown);
    expectKeyNowhere(failure);
    // Nor the part of the key that falls before the cut.
    EXPECT_EQ(failure.text.find(std::string(kKey).substr(0, 8)), std::string::npos) << failure.text;
  }
  // One bracket more than the depth allowed. The text is also unfinished JSON, but the depth is
  // what must be reported.
  service.enqueue(FakeReply::text(200, std::string(1001, '['), "application/json"));
  EXPECT_EQ(sendFailure().text, "The model service's answer is nested more than 1000 levels deep");
}

// A body of `bytes` bytes in all: a chat answer whose content is filler, or a model list whose
// one model's description is.
std::string answerOfSize(std::size_t bytes) {
  // The fixed text takes 64 bytes before the filler and 5 after it, 69 in all. A smaller size
  // would make the unsigned subtraction below wrap round to a huge length.
  const std::string open = R"({"choices":[{"index":0,"message":{"role":"assistant","content":")";
  const std::string close = R"("}}]})";
  return open + std::string(bytes - open.size() - close.size(), 'a') + close;
}
std::string modelListOfSize(std::size_t bytes) {
  // Here the fixed text takes 42 and 4 bytes, so the size asked for must be at least 46.
  const std::string open = R"({"data":[{"id":"big/model","description":")";
  const std::string close = R"("}]})";
  return open + std::string(bytes - open.size() - close.size(), 'd') + close;
}

// Tries each limit at its exact size and at one byte more, for chat answers and for model lists.
// Both refusals carry the same text, which names 16 MiB, so a change of either limit has to be
// matched there.
TEST_F(OpenRouterClientTest, AnswersAreTakenUpToTheirLimitAndRefusedAboveIt) {
  const std::string tooLarge =
      "The model service's answer is larger than 16 MiB, the most Korvella accepts; nothing of it was kept.";
  service.enqueue(FakeReply::text(200, answerOfSize(kChatAnswerLimit), "application/json"));
  auto answer = send();
  // The content is the whole body less the 69 bytes of fixed text from answerOfSize. Changing that
  // text changes this number.
  EXPECT_EQ(answer["choices"][0]["message"]["content"].get<std::string>().size(), kChatAnswerLimit - 69);

  service.enqueue(FakeReply::text(200, answerOfSize(kChatAnswerLimit + 1), "application/json"));
  auto failure = sendFailure();
  EXPECT_FALSE(failure.aborted);
  EXPECT_EQ(failure.text, tooLarge);

  service.enqueue(FakeReply::text(200, modelListOfSize(kModelListLimit), "application/json"));
  EXPECT_EQ(runAwaitable(loop, client.fetchModels()).size(), 1u);
  service.enqueue(FakeReply::text(200, modelListOfSize(kModelListLimit + 1), "application/json"));
  EXPECT_EQ(failureOf(loop, client.fetchModels()).text, tooLarge);
}

// An error answer is logged with its status and raw body at level error, after the line for the
// request. It is not parsed or indented as a good answer is.
TEST_F(OpenRouterClientTest, LogsAnErrorAnswerAsItCame) {
  service.enqueue(FakeReply::text(401, "denied"));
  sendFailure();
  ASSERT_EQ(events.console().size(), 2u);
  EXPECT_EQ(events.console()[1]["level"], "error");
  EXPECT_EQ(events.console()[1]["message"], "[Korvella] API error response: 401 denied");
}

TEST_F(OpenRouterClientTest, AnUnreachableServiceFailsWithTheTransportText) {
  int port = FakeModelService().port();  // stopped at once: nothing listens there now
  auto base = "http://127.0.0.1:" + std::to_string(port);
  HttpClient unreachableHttp(base);
  OpenRouterClient unreachable(unreachableHttp, base, events,
                               [this]() -> asio::awaitable<std::optional<std::string>> { co_return key; });
  // This client is separate from the fixture's but shares its event sink, so the key check below
  // covers the lines it logs.
  auto failure = failureOf(loop, unreachable.sendToOpenRouter(kMessages, "m", {}));
  EXPECT_FALSE(failure.aborted);
  EXPECT_EQ(failure.text.rfind("Request to " + base + " failed: ", 0), 0u) << failure.text;
  expectKeyNowhere(failure);
}

TEST_F(OpenRouterClientTest, AMissingKeyFailsBeforeAnythingIsLoggedOrSent) {
  // An unset key and an empty one must lead to the same text. Both go through before the checks
  // after the loop, which then cover the two calls together.
  for (auto missing : {std::optional<std::string>(), std::optional<std::string>("")}) {
    key = missing;
    auto failure = sendFailure();
    EXPECT_FALSE(failure.aborted);
    EXPECT_EQ(failure.text, "OpenRouter API key not configured. Go to Settings.");
  }
  EXPECT_EQ(service.requestCount(), 0u);
  EXPECT_TRUE(events.console().empty());
}

// The client must not keep a key from an earlier call: the second request has to carry the value
// assigned between the two sends.
TEST_F(OpenRouterClientTest, ReadsTheKeyAtEveryCall) {
  service.enqueue(FakeReply::answer("one")).enqueue(FakeReply::answer("two"));
  send();
  key = "sk-or-v1-new-key";
  send();
  EXPECT_EQ(keyReads, 2);
  EXPECT_EQ(service.requests()[1].header("Authorization"), "Bearer sk-or-v1-new-key");
}

TEST_F(OpenRouterClientTest, HidesTheKeyWhereverTheTextsWouldShowIt) {
  service.enqueue(FakeReply::text(401, std::string("No such key: ") + kKey));
  // The key is put in both directions, in the user's own message and in the service's answer,
  // because the request log and the error text are separate places where it could appear.
  Json messages = Json::array({Json{{"role", "user"}, {"content", std::string("my key is ") + kKey}}});
  auto failure = failureOf(loop, client.sendToOpenRouter(messages, "m", {}));
  EXPECT_EQ(failure.text, "OpenRouter error (401): No such key: [hidden]");
  expectKeyNowhere(failure);
  EXPECT_NE(events.console()[0]["message"].get<std::string>().find("my key is [hidden]"), std::string::npos);
}

// A signal that is already cancelled stops the call before the key is read, so nothing is logged
// and no request is made. The text has "cancelled" with two l, while a call stopped during the
// answer gives "canceled"; both spellings are checked exactly.
TEST_F(OpenRouterClientTest, CancellationBeforeTheCallSendsNothing) {
  OpenRouterOptions options;
  options.signal.cancel();
  auto failure = sendFailure(options);
  EXPECT_TRUE(failure.aborted);
  EXPECT_EQ(failure.text, "Request cancelled");
  EXPECT_EQ(service.requestCount(), 0u);
  EXPECT_EQ(keyReads, 0);
  EXPECT_TRUE(events.console().empty());
}

TEST_F(OpenRouterClientTest, CancellationDuringASlowAnswerReturnsAtOnce) {
  service.enqueue(FakeReply::answer("too late").delayedBy(10s));
  OpenRouterOptions options;
  // Cancelling through this copy must reach the options passed to the client, so copies of a
  // signal share one state.
  auto signal = options.signal;
  auto started = std::chrono::steady_clock::now();
  std::thread aborter([&] {
    // Waits until the service has the request. Cancelling sooner could end the call before it is
    // sent, which is the case of the test above.
    service.waitForRequests(1);
    signal.cancel();
  });
  auto failure = sendFailure(options);
  aborter.join();
  EXPECT_TRUE(failure.aborted);
  EXPECT_EQ(failure.text, "Request canceled");
  // The reply is held back for 10 seconds, so finishing within 2 shows that the call did not wait
  // for it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

// A model with no name, or a null one, takes its id as name and is sorted by it. Accent and case
// do not outweigh letters: Émile comes before eve because m comes before v. The two models named
// Same keep the order in which the service sent them.
TEST_F(OpenRouterClientTest, FetchModelsSortsByNameAsLocaleCompareDoes) {
  service.enqueue(FakeReply::models(Json::parse(R"([
    {"id": "z/zeta", "name": "Zeta", "pricing": {"prompt": "0.000001", "completion": "0"}, "context_length": 128000},
    {"id": "apple/a"},
    {"id": "m/banana", "name": "Banana"},
    {"id": "x/first", "name": "Same"},
    {"id": "e/emile", "name": "Émile", "context_length": null},
    {"id": "n/null", "name": null},
    {"id": "e/eve", "name": "eve"},
    {"id": "x/second", "name": "Same"}
  ])")));
  auto models = runAwaitable(loop, client.fetchModels());

  std::vector<std::string> ids;
  for (const auto& model : models) ids.push_back(model.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"apple/a", "m/banana", "e/emile", "e/eve", "n/null", "x/first",
                                           "x/second", "z/zeta"}));
  EXPECT_EQ(toJson(models[0]), Json::parse(R"({"id": "apple/a", "name": "apple/a"})"));
  // A null context_length stays in the result as null, while a missing one is left out, as the
  // entry for apple/a shows.
  EXPECT_EQ(toJson(models[2]).dump(), R"({"id":"e/emile","name":"Émile","context_length":null})");
  EXPECT_EQ(
      toJson(models[7]).dump(),
      R"({"id":"z/zeta","name":"Zeta","pricing":{"prompt":"0.000001","completion":"0"},"context_length":128000})");

  auto request = service.requests().at(0);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, "/api/v1/models");
  // The model list is asked for without a key, so it works before one is configured.
  EXPECT_FALSE(request.header("Authorization"));
  EXPECT_EQ(keyReads, 0);
}

TEST(ModelList, SortsByTheCollationOfTheUsersLocale) {
  struct Case {
    std::string locale;
    std::vector<std::string> names;
  };
  // Estonian puts z right after s and ö after w; Swedish puts ö after z; the root collation sorts
  // z last and ö with o.
  const Case cases[] = {
      {"", {"Oak", "Örn", "Sun", "Tiny", "Zeta"}},
      {"et", {"Oak", "Sun", "Zeta", "Tiny", "Örn"}},
      {"sv_SE", {"Oak", "Sun", "Tiny", "Zeta", "Örn"}},
  };
  for (const auto& c : cases) {
    std::vector<Model> models;
    // The starting order matches none of the expected ones, so a sort that does nothing fails in
    // each case. The name also serves as the id.
    for (const char* name : {"Zeta", "Tiny", "Örn", "Sun", "Oak"}) models.push_back({name, name, {}, {}});
    sortModelsByName(models, c.locale);
    std::vector<std::string> names;
    for (const auto& model : models) names.push_back(model.name);
    EXPECT_EQ(names, c.names) << c.locale;
  }
}

// A missing or null data member, a top level that is no object, and entries without a text id all
// give an empty list, not a failure.
TEST_F(OpenRouterClientTest, FetchModelsTakesOnlyEntriesThatNameAModel) {
  const char* answers[] = {R"({"object": "list"})", R"({"data": null})", R"([1, 2])",
                           R"({"data": [1, "two", {"name": "no id"}, {"id": 7}]})"};
  for (const char* answer : answers) {
    service.enqueue(FakeReply::json(Json::parse(answer)));
    EXPECT_TRUE(runAwaitable(loop, client.fetchModels()).empty()) << answer;
  }
}

TEST_F(OpenRouterClientTest, FetchModelsFailures) {
  // The three replies answer the three calls below in this order. For an error status only the
  // number is reported; the message "Internal" does not appear in the text.
  service.enqueue(FakeReply::error(500, 500, "Internal")).enqueue(FakeReply::html(200));
  service.enqueue(FakeReply::text(200, "", "application/json"));
  EXPECT_EQ(failureOf(loop, client.fetchModels()).text, "Failed to fetch models (500)");
  EXPECT_EQ(failureOf(loop, client.fetchModels()).text,
            "The model service's answer is not JSON; it begins with: <!DOCTYPE html><html><body><h1>Bad "
            "gateway</h1></body></html>");
  EXPECT_EQ(failureOf(loop, client.fetchModels()).text,
            "The model service's answer is empty; JSON was expected.");
}

// A credential store that holds nothing: get completes at once with no error and no value, and set
// reports success without keeping the text. It is enough here because listing models needs no key.
class NoCredentials : public CredentialStore {
 public:
  void get(const std::string&, Completion<OptionalText> done) override { done(nullptr, std::nullopt); }
  void set(const std::string&, const OptionalText&, VoidCompletion done) override { done(nullptr); }
};

TEST_F(OpenRouterClientTest, FetchModelsIsACoreCommand) {
  service.enqueue(FakeReply::models(Json::parse(R"([{"id": "b", "name": "B"}, {"id": "a"}])")));
  NullEventSink sink;
  NoCredentials credentials;
  CoreConfig config;
  // Set before the core is built from this config, so that its client talks to the fake service.
  config.modelServiceBaseUrl = service.baseUrl();
  CoreContext core(loop, config, sink, credentials);
  CommandRegistry registry;
  registerCoreCommands(registry, core);
  // Goes through the command name and JSON in both directions, so the result must already be
  // sorted and carry the id as name where none was sent.
  auto list = runAwaitable(loop, registry.call("plugin:core|fetchModels", Json::object()));
  EXPECT_EQ(list, Json::parse(R"([{"id": "a", "name": "a"}, {"id": "b", "name": "B"}])"));
}

}  // namespace
}  // namespace korvella
