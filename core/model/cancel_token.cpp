/*
 * Keeps a flag and a map of callbacks in a State shared by the token's copies, both under one
 * mutex. onCancel files a callback and returns a Subscription that can remove it; cancel sets the
 * flag and takes the whole map in one locked step. A callback is therefore either taken by that
 * step or finds the flag set and runs at once.
 */
#include "core/model/cancel_token.hpp"

#include <map>
#include <mutex>
#include <utility>

namespace korvella {

struct CancelToken::State {
  std::mutex mutex;
  bool cancelled = false;
  unsigned long nextId = 1;
  std::map<unsigned long, std::function<void()>> callbacks;
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() const {
  std::map<unsigned long, std::function<void()>> callbacks;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled) return;
    state_->cancelled = true;
    callbacks.swap(state_->callbacks);
  }
  // Runs unlocked, since a callback may reset a Subscription, which locks the same non-recursive
  // mutex.
  for (auto& entry : callbacks) entry.second();
}

bool CancelToken::cancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

CancelToken::Subscription CancelToken::onCancel(std::function<void()> fn) const {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->cancelled) {
      auto id = state_->nextId++;
      state_->callbacks.emplace(id, std::move(fn));
      return Subscription(state_, id);
    }
  }
  fn();
  return Subscription();
}

CancelToken::Subscription::Subscription(Subscription&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}

CancelToken::Subscription& CancelToken::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    reset();
    state_ = std::move(other.state_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

// Erasing finds nothing once cancel has taken the map, and a State already gone is skipped.
void CancelToken::Subscription::reset() {
  if (auto state = state_.lock()) {
    std::lock_guard lock(state->mutex);
    state->callbacks.erase(id_);
  }
  state_.reset();
  id_ = 0;
}

}  // namespace korvella
