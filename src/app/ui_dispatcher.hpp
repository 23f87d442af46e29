#pragma once
// Hands work to the GTK thread from any thread (the core loop's replies and events). Work runs
// from the GTK main loop, never inline, and never after close(): the objects it touches may be
// gone by then. Created, closed and destroyed on the GTK thread.

#include <functional>
#include <memory>

namespace korvella {

class UiDispatcher {
 public:
  UiDispatcher();
  ~UiDispatcher();
  UiDispatcher(const UiDispatcher&) = delete;
  UiDispatcher& operator=(const UiDispatcher&) = delete;

  // Thread-safe. Work must not throw; a failure is reported on the standard error stream.
  void post(std::function<void()> work) const;
  // Drops everything still queued and everything posted from now on.
  void close();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace korvella
