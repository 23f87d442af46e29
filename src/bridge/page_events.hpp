#pragma once
// Host-to-page events: calls `window.__korvellaEvent(name, payload)` in the page's main world,
// with name and payload passed as arguments of the call (never spliced into script text). An
// event is dropped while the view shows no page of the application's origin, or while the page
// has not defined the function yet. GTK thread only.

#include "core/context/event_sink.hpp"
#include "src/app/ui_dispatcher.hpp"

#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace korvella {

class PageEvents {
 public:
  PageEvents(WebKitWebView* view, std::string pageOrigin);
  void deliver(const std::string& name, const std::string& payloadJson);

 private:
  WebKitWebView* view_;
  std::string pageOrigin_;
};

// The core's EventSink: emit may be called on any thread; the event reaches the page from the
// GTK thread, in the order emitted.
class PageEventSink : public EventSink {
 public:
  PageEventSink(UiDispatcher& ui, PageEvents& page) : ui_(ui), page_(page) {}
  void emit(const std::string& name, const Json& payload) override;

 private:
  UiDispatcher& ui_;
  PageEvents& page_;
};

// True when uri belongs to origin ("korvella://app" holds "korvella://app/index.html").
bool isOnOrigin(const char* uri, const std::string& origin);

}  // namespace korvella
