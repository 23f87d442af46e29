/*
 * Starts sends, tracks the running ones and routes aborts and typed tool results to them. A send
 * is planned and its session row stored; begin then enters a shared context in the map and
 * launches the loop as a separate coroutine. Aborts and results reach the loop through that
 * context, whose timer is cancelled to wake it. When the loop returns or throws, endOfSend reports
 * a failure and cleanup drops the entry.
 */
#include "core/sends/send_controller.hpp"

#include "core/context/core_context.hpp"
#include "core/context/event_sink.hpp"
#include "core/history/chat_history.hpp"
#include "core/resolution/resolution.hpp"
#include "core/sends/send_request.hpp"
#include "core/util/error.hpp"

#include <asio/co_spawn.hpp>

#include <algorithm>

namespace korvella {
namespace {

// The flag alone decides, so value may be a mere placeholder; a send without tools stores null,
// not the text of an empty list.
std::optional<std::string> jsonTextOrNull(const Json& value, bool present) {
  if (!present) return std::nullopt;
  return stringifyJs(value);
}

}  // namespace

Json toJson(const SendStart& start) {
  return Json{{"refusal", start.refusal ? Json(*start.refusal) : Json(nullptr)},
              {"session", start.session ? *start.session : Json(nullptr)}};
}

SendController::SendController(CoreContext& core) : core_(core) {}

asio::awaitable<SendStart> SendController::send(std::optional<ActiveComposition> composition) {
  if (!composition) co_return SendStart{};
  SendPlan plan = co_await planSend(core_, *composition);
  if (plan.refusal) co_return SendStart{std::move(plan.refusal), std::nullopt};
  const auto& settings = composition->settings;
  Json session =
      createChatSession(core_.db(), composition->id, settings.model, stringifyJs(plan.conversation),
                        jsonTextOrNull(plan.tools, !plan.tools.empty()),
                        jsonTextOrNull(plan.responseFormat.value_or(Json()), plan.responseFormat.has_value()),
                        settings.temperature, settings.maxTokens);
  // Must follow createChatSession: the composition is moved away here, and settings refers into
  // it.
  begin(session["id"].get<std::string>(), std::move(*composition), std::move(plan));
  co_return SendStart{std::nullopt, std::move(session)};
}

void SendController::begin(const std::string& sessionId, ActiveComposition composition, SendPlan plan) {
  auto context = std::make_shared<SendContext>(core_.loop, sessionId, std::move(composition));
  sends_[sessionId] = context;
  liveSessions_.push_back(sessionId);
  publish();
  // The handler's shared_from_this keeps the controller alive until the loop ends, and needs a
  // controller owned by a shared_ptr. The loop holds its own context pointer, which stays valid
  // after cleanup erases the map entry.
  asio::co_spawn(
      core_.loop,
      sendLoop(context, std::move(plan.conversation), std::move(plan.tools), std::move(plan.responseFormat)),
      [self = shared_from_this(), sessionId](std::exception_ptr failure) {
        self->endOfSend(sessionId, failure);
      });
}

void SendController::abort(const std::string& sessionId) {
  auto it = sends_.find(sessionId);
  if (it == sends_.end()) return;
  // The token is cancelled before the timer, so a wait that wakes finds it set. The entry stays in
  // the map, because endOfSend still reads the token.
  it->second->abortController.cancel();
  it->second->wake.cancel();
}

void SendController::handleToolResponse(const std::string& sessionId, std::int64_t index, std::string text) {
  auto it = sends_.find(sessionId);
  if (it == sends_.end()) return;
  SendContext& context = *it->second;
  if (!context.awaitingToolResults || index < 0 ||
      index >= static_cast<std::int64_t>(context.toolCallResolvers.size()))
    return;
  // Results may come in any order, and a repeated index overwrites while the round is open. With
  // three calls, texts for 0 and 2 leave slot 1 empty and the index at 3; the text for 1 then
  // completes the round.
  context.toolCallResolvers[index] = std::move(text);
  context.currentToolCallIndex = index + 1;
  auto& slots = context.toolCallResolvers;
  if (std::all_of(slots.begin(), slots.end(), [](const auto& slot) { return slot.has_value(); })) {
    // The round is over from this moment: a later text for it must change nothing.
    context.awaitingToolResults = false;
    context.wake.cancel();
  }
  publish();
}

Json SendController::snapshot() const {
  Json sends = Json::object();
  // The map is ordered by id, while liveSessions keeps the starting order: after "b" and then "a"
  // start, it is ["b", "a"].
  for (const auto& [id, context] : sends_) {
    sends[id] = Json{{"state", context->state},
                     {"pendingToolCalls", context->pendingToolCalls},
                     {"currentToolCallIndex", context->currentToolCallIndex},
                     {"messageCount", context->messageCount}};
  }
  return Json{{"sends", std::move(sends)}, {"liveSessions", liveSessions_}};
}

void SendController::publish() const { core_.events.emit(events::kSendState, snapshot()); }

void SendController::endOfSend(const std::string& sessionId, std::exception_ptr failure) {
  auto it = sends_.find(sessionId);
  // Read before cleanup erases the context; it tells a failure that follows an abort from one
  // worth a toast.
  bool aborted = it != sends_.end() && it->second->abortController.cancelled();
  if (failure && !aborted) {
    core_.events.emit(events::kToast, Json{{"type", "error"}, {"message", errorText(failure)}});
  }
  cleanup(sessionId);
}

void SendController::cleanup(const std::string& sessionId) {
  // Both containers change before the publish, so no snapshot shows the id in just one of them.
  sends_.erase(sessionId);
  liveSessions_.erase(std::remove(liveSessions_.begin(), liveSessions_.end(), sessionId),
                      liveSessions_.end());
  publish();
}

}  // namespace korvella
