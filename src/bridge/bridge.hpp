#pragma once
// The page-to-host bridge. The script message handler lives in an isolated world, where the relay
// script (see user_scripts.hpp) forwards the page's invoke messages; the handler checks each call
// against the granted table, runs it where it belongs and finishes the page's reply.
//
// Threads: everything here runs on the GTK thread. Core and credential commands run on the core
// loop; their results come back through the UiDispatcher, and the reply is finished here, since
// WebKit's reply objects may be finished on the GTK thread only. Replies still pending when the
// bridge goes are released unfinished, which rejects the page's calls.

#include "src/app/core_loop.hpp"
#include "src/app/ui_dispatcher.hpp"
#include "src/services/opener.hpp"
#include "src/window/window_controls.hpp"

#include <cstdint>
#include <map>
#include <string>

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;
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
  // pageOrigin is the only origin whose top frame is answered.
  Bridge(WebKitUserContentManager* manager, WebKitWebView* view, std::string pageOrigin,
         BridgeServices services);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

 private:
  struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
  };

  static int onMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                       void* self);
  void handle(std::uint64_t id, const std::string& text);
  void run(std::uint64_t id, const std::string& command, Json args);
  void runOpener(std::uint64_t id, const std::string& command, const Json& args);
  void finish(std::uint64_t id, bool ok, const Json& valueOrError);
  void refuse(std::uint64_t id, const std::string& command, const std::string& reason);

  WebKitUserContentManager* manager_;
  WebKitWebView* view_;
  std::string pageOrigin_;
  BridgeServices services_;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, PendingReply> pending_;
};

}  // namespace korvella
