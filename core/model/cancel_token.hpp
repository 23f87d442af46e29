#pragma once
// A cancellation handle shared by everything one user action starts (a send's requests and its
// waits for tool results), as a page's abort signal is. Copies share one state; once cancelled a
// token stays cancelled. Thread-safe: cancel() may come from any thread, and each callback runs
// once, on the thread that cancels, outside the token's lock.

#include <functional>
#include <memory>

namespace korvella {

class CancelToken {
 public:
  class Subscription;

  CancelToken();

  void cancel() const;
  bool cancelled() const;

  // Runs fn once when the token is cancelled, at once (on this thread) when it already is. The
  // returned subscription removes fn when it is reset or destroyed; fn may still be running on
  // the cancelling thread at that moment, so it must hold only what it owns or a weak reference.
  [[nodiscard]] Subscription onCancel(std::function<void()> fn) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

class CancelToken::Subscription {
 public:
  Subscription() = default;
  Subscription(Subscription&& other) noexcept;
  Subscription& operator=(Subscription&& other) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }

  void reset();

 private:
  friend class CancelToken;
  Subscription(std::weak_ptr<State> state, unsigned long id) : state_(std::move(state)), id_(id) {}
  std::weak_ptr<State> state_;
  unsigned long id_ = 0;
};

}  // namespace korvella
