// The request rounds of one send. Rows of one send are stored one at a time, so their positions
// are consecutive: per round with tool calls its call rows, then its result rows; finally the
// answer row.

#include "core/context/core_context.hpp"
#include "core/history/chat_history.hpp"
#include "core/model/openrouter_client.hpp"
#include "core/sends/send_controller.hpp"
#include "core/storage/settings.hpp"
#include "core/util/error.hpp"

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

namespace korvella {
namespace {

// A member as text: texts as they are, anything else (other than null) as its JSON text.
std::optional<std::string> textMember(const Json& object, const char* name) {
  // Missing members, JSON nulls and non-object parents all give nullopt here, so callers need no
  // checks of their own. {"id": "a"} gives a without quotes; {"id": 7} gives 7 as text.
  if (!object.is_object() || !object.contains(name) || object[name].is_null()) return std::nullopt;
  const Json& value = object[name];
  return value.is_string() ? value.get<std::string>() : stringifyJs(value);
}

// A count that is missing or not a number adds 0, so incomplete usage data never stops a send. A
// fractional form is cut towards zero: 12.0 and 12.7 both give 12.
std::int64_t tokenCount(const Json& usage, const char* name) {
  if (!usage.contains(name) || !usage[name].is_number()) return 0;
  return usage[name].is_number_integer() ? usage[name].get<std::int64_t>()
                                         : static_cast<std::int64_t>(usage[name].get<double>());
}

// Gives a reference into answer, so answer must outlive it. Only the first choice is looked at;
// any break in the path down to its message ends the send with the same error.
const Json& firstMessage(const Json& answer) {
  if (!answer.is_object() || !answer.contains("choices") || !answer["choices"].is_array() ||
      answer["choices"].empty() || !answer["choices"][0].is_object())
    throw Error(kNoResponseFromModel);
  const Json& choice = answer["choices"][0];
  if (!choice.contains("message") || !choice["message"].is_object()) throw Error(kNoResponseFromModel);
  return choice["message"];
}

bool asksForTools(const Json& message) {
  return message.contains("tool_calls") && message["tool_calls"].is_array() && !message["tool_calls"].empty();
}

ChatMessageOptions toolCallRow(const Json& call) {
  // The conditional yields a temporary copy, whose life the const reference extends to the end of
  // the function. A malformed call thus becomes a row with empty members instead of an error.
  const Json& function = call.is_object() && call.contains("function") ? call["function"] : Json::object();
  return {textMember(call, "id"), textMember(function, "name"), textMember(function, "arguments"), true};
}

ServiceKeyProvider serviceKeyOf(CoreContext& core) {
  // The key is read whenever the provider is called, not when it is made. The lambda holds core by
  // reference, so core must outlive the client.
  return [&core]() { return getSetting(core, kServiceKeySetting); };
}

}  // namespace

// Context, conversation and tools are taken by value: the coroutine keeps them alive while
// suspended, and runRound extends this copy of the conversation for the next request.
asio::awaitable<void> SendController::sendLoop(std::shared_ptr<SendContext> context, Json conversation,
                                               Json tools, std::optional<Json> responseFormat) {
  auto client = openRouterClient(core_, serviceKeyOf(core_));
  const auto& settings = context->composition.settings;
  std::int64_t promptTotal = 0;
  std::int64_t completionTotal = 0;
  // The final answer uses up a round too. If the limit were 3 and three answers in a row asked for
  // tools, the third one's tools would still be awaited and stored, then the error below thrown
  // without a fourth request.
  for (int round = 1; round <= MAX_TOOL_ROUNDS; ++round) {
    // After a round with tools the state is still "tool_call"; it is published again only when it
    // really changes.
    if (context->state != "sending") {
      context->state = "sending";
      publish();
    }
    OpenRouterOptions options;
    options.temperature = settings.temperature;
    options.maxTokens = settings.maxTokens;
    options.topP = settings.topP;
    options.tools = tools;
    options.responseFormat = responseFormat;
    options.signal = context->abortController;
    Json answer = co_await client.sendToOpenRouter(conversation, settings.model, std::move(options));
    // An abort that came while the answer was on its way still ends the send here.
    if (context->abortController.cancelled()) throw AbortError("Request cancelled");
    if (answer.is_object() && answer.contains("usage") && answer["usage"].is_object()) {
      // Sums over all rounds: prompts of 100 and 150 tokens give 250. They are stored only when
      // the final answer completes the session.
      promptTotal += tokenCount(answer["usage"], "prompt_tokens");
      completionTotal += tokenCount(answer["usage"], "completion_tokens");
    }
    if (!co_await runRound(*context, conversation, answer)) {
      completeChatSession(core_.db(), context->sessionId, promptTotal, completionTotal);
      co_return;
    }
  }
  throw Error(kTooManyToolRounds);
}

// Stores one answer's rows and tells sendLoop whether another request is due. With two tool calls
// the conversation grows by three messages: the assistant's, then one per result.
asio::awaitable<bool> SendController::runRound(SendContext& context, Json& conversation, const Json& answer) {
  const Json& message = firstMessage(answer);
  if (!asksForTools(message)) {
    // A null or missing content is stored as empty text, and structured content as its JSON text.
    addMessage(context, "assistant", textMember(message, "content").value_or(""), {});
    co_return false;
  }
  const Json calls = message["tool_calls"];
  // All call rows go in before the wait, so an abort during it leaves them stored without result
  // rows.
  for (const Json& call : calls) addMessage(context, "assistant", std::nullopt, toolCallRow(call));
  context.state = "tool_call";
  context.pendingToolCalls = calls;
  context.currentToolCallIndex = 0;
  publish();
  auto results = co_await waitForToolResponses(context, calls);

  Json content = message.contains("content") && !message["content"].is_null() ? message["content"] : Json("");
  // The assistant message with the calls must precede the tool messages that answer them by id.
  conversation.push_back(Json{{"role", "assistant"}, {"content", std::move(content)}, {"tool_calls", calls}});
  for (std::size_t i = 0; i < calls.size(); ++i) {
    auto row = toolCallRow(calls[i]);
    addMessage(context, "tool", results[i], {row.toolCallId, row.toolName, std::nullopt, false});
    // The id goes back in its own JSON type, whereas the row holds text: a numeric 7 is stored as
    // "7" but sent as 7.
    Json callId = calls[i].is_object() && calls[i].contains("id") ? calls[i]["id"] : Json(nullptr);
    conversation.push_back(
        Json{{"role", "tool"}, {"content", results[i]}, {"tool_call_id", std::move(callId)}});
  }
  co_return true;
}

// Suspends until the results are in or the send is aborted, then gives them in call order. Whoever
// clears awaitingToolResults must have filled every slot first, as the slots are read unchecked
// below.
asio::awaitable<std::vector<std::string>> SendController::waitForToolResponses(SendContext& context,
                                                                               const Json& calls) {
  context.toolCallResolvers.assign(calls.size(), std::nullopt);
  context.awaitingToolResults = true;
  while (context.awaitingToolResults && !context.abortController.cancelled()) {
    // The timer never runs out by itself; cancelling its wait is what wakes the loop. The loop
    // condition then decides, so a wake without a finished state just waits again.
    context.wake.expires_at(asio::steady_timer::time_point::max());
    // Receives the cancellation code that would otherwise be thrown by co_await.
    std::error_code woken;
    co_await context.wake.async_wait(asio::redirect_error(asio::use_awaitable, woken));
  }
  context.awaitingToolResults = false;
  // An abort wins even when all results have arrived.
  if (context.abortController.cancelled()) throw AbortError();
  std::vector<std::string> results;
  for (auto& slot : context.toolCallResolvers) results.push_back(std::move(*slot));
  context.toolCallResolvers.clear();
  co_return results;
}

void SendController::addMessage(SendContext& context, const std::string& role,
                                const std::optional<std::string>& content,
                                const ChatMessageOptions& options) {
  createChatMessage(core_.db(), context.sessionId, role, content, options);
  // Counted after the insert, so a row that failed to store is not included.
  ++context.messageCount;
  publish();
}

}  // namespace korvella
