#pragma once
// Host-to-page events. The core emits on its loop; the host carries each event to the GTK thread
// and into the page, where `listen(name, handler)` receives the payload.

#include "core/util/json.hpp"

#include <string>

namespace korvella {

// Event names the page listens to.
namespace events {
inline constexpr const char* kConsole = "console";  // {level, message}: a line for the page console
inline constexpr const char* kToast = "toast";      // {type, message}: a background notification
inline constexpr const char* kResourcesChanged = "resources-changed";        // reload the six resource lists
inline constexpr const char* kCompositionsChanged = "compositions-changed";  // reload the composition list
inline constexpr const char* kActiveCompositionChanged = "active-composition-changed";  // {compositionId}
inline constexpr const char* kSendState = "send-state";  // a send's observable state
}  // namespace events

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& name, const Json& payload) = 0;

  // level is "log", "info", "warn" or "error", as the page console names them.
  void console(const std::string& level, const std::string& message) {
    emit(events::kConsole, Json{{"level", level}, {"message", message}});
  }
};

// Drops every event: for tests and tools that have no page.
class NullEventSink : public EventSink {
 public:
  void emit(const std::string&, const Json&) override {}
};

}  // namespace korvella
