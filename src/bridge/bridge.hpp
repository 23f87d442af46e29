#pragma once
// The page-to-host bridge. The script message handler lives in an isolated world, where the relay
// script (see user_scripts.hpp) forwards the page's invoke messages; the handler checks each call
// against the granted table, runs it where it belongs and finishes the page's reply.
//
// Threads: everything here runs on the GTK thread. Core and credential commands run on the core
// loop; their results come back through the UiDispatcher, and the reply is finished here, since
// WebKit's reply objects may be finished on the GTK thread only. Replies still pending when the
// bridge goes are released unfinished, which rejects the page's calls.
//
// What is in flight is bounded, so that a page firing many calls with large replies (hundreds of
// getBlocks of megabytes each) cannot drive the process out of memory: at most
// kMaxCoreCallsAtOnce calls run on the core at a time, each reply is written to its text on the
// core's thread (the value's tree is freed there), and further calls wait in order, up to
// kMaxWaitingCalls calls and kMaxWaitingBytes of message text; beyond that a call is refused at
// once with a text that says so.

#include "src/app/core_loop.hpp"
#include "src/app/idle_trim.hpp"
#include "src/app/ui_dispatcher.hpp"
#include "src/services/opener.hpp"
#include "src/window/window_controls.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCValue JSCValue;

namespace korvella {

struct BridgeServices {
  CoreLoop& core;
  UiDispatcher& ui;
  WindowControls& window;
  const Opener& opener;
  EventSink& events;  // refusals also reach the page console
};

class Bridge {
 public:
  static constexpr std::size_t kMaxCoreCallsAtOnce = 16;
  static constexpr std::size_t kMaxWaitingCalls = 4096;
  static constexpr std::size_t kMaxWaitingBytes = 256u << 20;

  // pageOrigin is the only origin whose top frame is answered.
  Bridge(WebKitUserContentManager* manager, WebKitWebView* view, std::string pageOrigin,
         BridgeServices services);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

 private:
  struct WaitingCall {
    std::uint64_t id;
    std::string command;
    Json args;
    std::size_t bytes;
  };

  static int onMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                       void* self);
  void handle(std::uint64_t id, const std::string& text);
  void run(std::uint64_t id, const std::string& command, Json args, std::size_t bytes);
  void runCore(std::uint64_t id, const std::string& command, Json args);
  void coreCallEnded(std::uint64_t id, std::string reply);
  void runOpener(std::uint64_t id, const std::string& command, const Json& args);
  void finish(std::uint64_t id, bool ok, const Json& valueOrError);
  void finishWithText(std::uint64_t id, const std::string& reply);
  void refuse(std::uint64_t id, const std::string& command, const std::string& reason);

  WebKitUserContentManager* manager_;
  WebKitWebView* view_;
  std::string pageOrigin_;
  BridgeServices services_;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, WebKitScriptMessageReply*> pending_;
  std::size_t coreCalls_ = 0;  // sent to the core, reply not yet finished
  std::deque<WaitingCall> waiting_;
  std::size_t waitingBytes_ = 0;
  IdleTrim trim_;  // after a burst of core calls
};

}  // namespace korvella
