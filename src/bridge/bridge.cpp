#include "src/bridge/bridge.hpp"

#include "config/app_config.hpp"
#include "core/util/error.hpp"
#include "src/app/startup_trace.hpp"
#include "src/bridge/bridge_message.hpp"
#include "src/bridge/capability.hpp"
#include "src/bridge/page_events.hpp"
#include "src/bridge/user_scripts.hpp"

#include <webkit2/webkit2.h>

namespace korvella {

namespace {

// WebKit's user-script patterns match hosts without their port, so "http://localhost:1420"
// gives "http://localhost/*"; the bridge still compares the whole origin of every call.
std::string userScriptPattern(const std::string& origin) {
  size_t hostStart = origin.find("://");
  size_t colon = origin.rfind(':');
  size_t bracket = origin.rfind(']');
  bool hasPort = hostStart != std::string::npos && colon > hostStart + 2 &&
                 (bracket == std::string::npos || colon > bracket);
  return (hasPort ? origin.substr(0, colon) : origin) + "/*";
}

void addRelayScript(WebKitUserContentManager* manager, const std::string& pageOrigin) {
  std::string pattern = userScriptPattern(pageOrigin);
  const char* allowList[] = {pattern.c_str(), nullptr};
  WebKitUserScript* relay = webkit_user_script_new_for_world(
      kRelayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kBridgeWorld, allowList, nullptr);
  webkit_user_content_manager_add_script(manager, relay);
  webkit_user_script_unref(relay);
  WebKitUserScript* links =
      webkit_user_script_new(kLinkClickScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr);
  webkit_user_content_manager_add_script(manager, links);
  webkit_user_script_unref(links);
}

}  // namespace

Bridge::Bridge(WebKitUserContentManager* manager, WebKitWebView* view, std::string pageOrigin,
               BridgeServices services)
    : manager_(manager),
      view_(view),
      pageOrigin_(std::move(pageOrigin)),
      services_(services),
      trim_([&core = services.core] { core.trimMemory(); }) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeHandler,
                                                                         kBridgeWorld);
  std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(&Bridge::onMessage), this);
  addRelayScript(manager, pageOrigin_);
}

Bridge::~Bridge() {
  g_signal_handlers_disconnect_by_data(manager_, this);
  for (auto& [id, pending] : pending_) webkit_script_message_reply_unref(pending);
}

int Bridge::onMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                      void* data) {
  auto* self = static_cast<Bridge*>(data);
  std::uint64_t id = self->nextId_++;
  self->pending_[id] = webkit_script_message_reply_ref(reply);
  // Nothing may throw into GLib: every failure becomes the call's rejection text.
  try {
    if (!jsc_value_is_string(message)) throw Error("Invalid bridge message: not a text");
    char* text = jsc_value_to_string(message);
    std::string copy(text ? text : "");
    g_free(text);
    if (copy.empty()) {
      self->finish(id, true, Json(nullptr));  // the relay's warm-up
      return TRUE;
    }
    self->handle(id, copy);
  } catch (const std::exception& e) {
    self->finish(id, false, Json(e.what()));
  }
  return TRUE;
}

void Bridge::handle(std::uint64_t id, const std::string& text) {
  InvokeMessage message;
  try {
    message = parseInvokeMessage(text);
  } catch (const Error& e) {
    refuse(id, "", e.what());
    return;
  }
  // The relay runs only in the top frame of the application's pages; the view must still show
  // one when the call arrives.
  if (message.origin != pageOrigin_ || !isOnOrigin(webkit_web_view_get_uri(view_), pageOrigin_)) {
    refuse(id, message.command, "Command refused: the calling page is not the application's own");
    return;
  }
  try {
    run(id, message.command, std::move(message.args), text.size());
  } catch (const Error& e) {
    refuse(id, message.command, e.what());
  }
}

void Bridge::run(std::uint64_t id, const std::string& command, Json args, std::size_t bytes) {
  CommandRoute route = authorizeCommand(command, config::kMainWindow.label);
  std::string name = parseCommandKey(command).command;
  if (startupTracing()) noteStartup("call " + name);
  switch (route) {
    case CommandRoute::Core:
      if (coreCalls_ < kMaxCoreCallsAtOnce && waiting_.empty()) {
        runCore(id, command, std::move(args));
      } else if (waiting_.size() < kMaxWaitingCalls && waitingBytes_ + bytes <= kMaxWaitingBytes) {
        waitingBytes_ += bytes;
        waiting_.push_back({id, command, std::move(args), bytes});
      } else {
        throw Error("Command refused: too many calls are waiting for an answer; try again later");
      }
      return;
    case CommandRoute::Window:
      services_.window.run(name);
      finish(id, true, Json(nullptr));
      return;
    case CommandRoute::Opener:
      runOpener(id, name, args);
      return;
  }
}

void Bridge::runCore(std::uint64_t id, const std::string& command, Json args) {
  ++coreCalls_;
  trim_.busy();
  UiDispatcher& ui = services_.ui;
  // Traced: the reply text written (core thread), taken up on the GTK thread ("reply"), handed to
  // the web view ("answered").
  std::string traced = startupTracing() ? parseCommandKey(command).command : std::string();
  services_.core.dispatch(
      command, std::move(args),
      [this, &ui, id, traced = std::move(traced)](bool ok, Json value, std::optional<std::string> valueText) {
        // On the core's thread: only the text crosses to the GTK thread.
        std::string reply;
        try {
          reply = valueText ? replyTextOfValueText(std::move(*valueText)) : replyText(ok, value);
        } catch (const std::exception& e) {
          reply = replyText(false, Json(e.what()));
        }
        value = Json();
        if (!traced.empty()) noteStartup("written " + traced);
        ui.post([this, id, reply = std::move(reply), traced]() mutable {
          if (!traced.empty()) noteStartup("reply " + traced);
          coreCallEnded(id, std::move(reply));
          if (!traced.empty()) noteStartup("answered " + traced);
        });
      });
}

void Bridge::coreCallEnded(std::uint64_t id, std::string reply) {
  finishWithText(id, reply);
  --coreCalls_;
  while (coreCalls_ < kMaxCoreCallsAtOnce && !waiting_.empty()) {
    WaitingCall next = std::move(waiting_.front());
    waiting_.pop_front();
    waitingBytes_ -= next.bytes;
    runCore(next.id, next.command, std::move(next.args));
  }
  if (coreCalls_ == 0) trim_.idle();
}

void Bridge::runOpener(std::uint64_t id, const std::string& command, const Json& args) {
  CommandArgs checked(args);
  auto done = [this, id](std::exception_ptr error) {
    if (error)
      finish(id, false, Json(errorText(error)));
    else
      finish(id, true, Json(nullptr));
  };
  if (command == "open_url")
    services_.opener.openUrl(checked.text("url"), done);
  else if (command == "open_path")
    services_.opener.openPath(checked.text("path"), done);
  else
    throw Error("Unknown opener command: " + command);
}

void Bridge::refuse(std::uint64_t id, const std::string& command, const std::string& reason) {
  // Shown in the page console too: a refused call is a fault of the page or an attack on it.
  services_.events.console(
      "warn", "[Korvella] bridge refused " + (command.empty() ? "a call" : command) + ": " + reason);
  finish(id, false, Json(reason));
}

void Bridge::finish(std::uint64_t id, bool ok, const Json& valueOrError) {
  finishWithText(id, replyText(ok, valueOrError));
}

void Bridge::finishWithText(std::uint64_t id, const std::string& reply) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  WebKitScriptMessageReply* pending = it->second;
  pending_.erase(it);
  // Handed over as the reply's error text, which WebKit carries to the relay as a plain string.
  // Its value path would first make the text a JavaScript string in this process, and WebKit's
  // context for message replies keeps such strings as garbage until it is released 10 s after
  // its last use: the start-up lists' megabytes, held on past the start. It would also cost a
  // conversion and a serialisation here, on the GTK thread. The relay tells the two apart: a
  // reply text always starts with {"ok":, no failure of WebKit's own does.
  webkit_script_message_reply_return_error_message(pending, reply.c_str());
  webkit_script_message_reply_unref(pending);
}

}  // namespace korvella
