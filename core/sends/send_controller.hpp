#pragma once
// The send controller: every running send of a composition, from its checks to its final answer.
// A send is refused (with a text for the user) or started: its chat session row is stored and its
// loop runs on the core loop, request after request, while the model asks for tools. The system
// runs no tool: the user types each result (handleToolResponse) and the conversation goes on, for
// at most MAX_TOOL_ROUNDS requests. Every tool call, typed result and final answer is stored as a
// chat_message row as it happens, so the session view follows the send live.
//
// States of one send (its SendContext lives from the start until cleanup):
//   "sending"   a request is out; → "tool_call" when the answer asks for tools, → ended when it
//               is the final answer (session completed), the request fails or the send is aborted
//   "tool_call" results are awaited and stored; → "sending" once every call of the round has
//               its result (rounds 1 to 9), → ended in round 10 or on abort
// Invariants: a context is in sends() exactly while its id is in liveSessions; after an abort no
// further request is sent and no further row stored; a send that did not complete leaves its
// session without completion time and totals.
//
// Every change of the observable fields is published as the events::kSendState event with the
// whole snapshot (see snapshot()). A failure after the start is shown once as the toast
// {type "error", message}, except after an abort.
//
// Owned by the core loop: every member is called there; several sends may run at once.

#include "core/model/cancel_token.hpp"
#include "core/resolution/resolve_input.hpp"
#include "core/util/json.hpp"

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvella {

class CoreContext;
struct ChatMessageOptions;
struct SendPlan;

// The most requests one send makes.
inline constexpr int MAX_TOOL_ROUNDS = 10;

inline constexpr const char* kNoResponseFromModel = "No response from model";
inline constexpr const char* kTooManyToolRounds = "Too many tool call rounds (>10). Stopping.";

struct SendContext {
  SendContext(asio::io_context& loop, std::string sessionId, ActiveComposition composition)
      : sessionId(std::move(sessionId)), composition(std::move(composition)), wake(loop) {}

  std::string sessionId;
  ActiveComposition composition;  // the copy taken at the start; every request uses its settings
  CancelToken abortController;    // one for all the send's requests and waits

  // Observable.
  std::string state = "sending";  // "sending" or "tool_call"
  Json pendingToolCalls = Json::array();
  std::int64_t currentToolCallIndex = 0;
  std::int64_t messageCount = 0;

  // The receivers of the round: one slot per pending call, filled by handleToolResponse.
  std::vector<std::optional<std::string>> toolCallResolvers;
  bool awaitingToolResults = false;
  asio::steady_timer wake;  // woken when a result arrives or the send is aborted
};

// What send() gives: a refusal text, or the stored session row of the started send (the page
// makes it the active session); both empty when no composition is active.
struct SendStart {
  std::optional<std::string> refusal;
  std::optional<Json> session;
};
Json toJson(const SendStart& start);  // {refusal: text|null, session: row|null}

class SendController : public std::enable_shared_from_this<SendController> {
 public:
  explicit SendController(CoreContext& core);

  // Checks, resolves and records the composition, then starts its loop without waiting for it.
  // Refusals, in this order: "Set values for: [[a]], [[b]]", "Select a model first", the
  // resolution's failure, "Invalid JSON in response format \"<name>\"". Fails (rejects) for a
  // linked tool whose parameters are not JSON and when the session row cannot be stored.
  asio::awaitable<SendStart> send(std::optional<ActiveComposition> composition);
  // Ends that running send at once; no running send of that id: nothing.
  void abort(const std::string& sessionId);
  // Hands the user's result for call `index` of the pending round to that send.
  void handleToolResponse(const std::string& sessionId, std::int64_t index, std::string text);

  // {sends: {sessionId: {state, pendingToolCalls, currentToolCallIndex, messageCount}},
  //  liveSessions: [sessionId, ...]}
  Json snapshot() const;
  const std::map<std::string, std::shared_ptr<SendContext>>& sends() const { return sends_; }
  const std::vector<std::string>& liveSessions() const { return liveSessions_; }

 private:
  // Registers the send's context and starts its loop without waiting for it.
  void begin(const std::string& sessionId, ActiveComposition composition, SendPlan plan);
  asio::awaitable<void> sendLoop(std::shared_ptr<SendContext> context, Json conversation, Json tools,
                                 std::optional<Json> responseFormat);
  // true when the round asked for tools (and its results are stored); false after the final answer.
  asio::awaitable<bool> runRound(SendContext& context, Json& conversation, const Json& answer);
  asio::awaitable<std::vector<std::string>> waitForToolResponses(SendContext& context, const Json& calls);
  void addMessage(SendContext& context, const std::string& role, const std::optional<std::string>& content,
                  const ChatMessageOptions& options);
  void endOfSend(const std::string& sessionId, std::exception_ptr failure);
  void cleanup(const std::string& sessionId);
  void publish() const;

  CoreContext& core_;
  std::map<std::string, std::shared_ptr<SendContext>> sends_;
  std::vector<std::string> liveSessions_;  // in the order the sends began
};

}  // namespace korvella
