#include "src/app/ui_dispatcher.hpp"

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <exception>

namespace korvella {

struct UiDispatcher::State {
  std::atomic<bool> open{true};
};

namespace {

struct Posted {
  std::shared_ptr<UiDispatcher::State> state;
  std::function<void()> work;
};

}  // namespace

UiDispatcher::UiDispatcher() : state_(std::make_shared<State>()) {}

UiDispatcher::~UiDispatcher() { close(); }

void UiDispatcher::close() { state_->open = false; }

void UiDispatcher::post(std::function<void()> work) const {
  auto* posted = new Posted{state_, std::move(work)};
  auto run = [](gpointer data) -> gboolean {
    auto* posted = static_cast<Posted*>(data);
    if (!posted->state->open) return G_SOURCE_REMOVE;
    try {
      posted->work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Korvella: %s\n", e.what());
    }
    return G_SOURCE_REMOVE;
  };
  // An idle source at default priority: queued even when posted from the GTK thread itself, and
  // not starved by redraws.
  g_idle_add_full(G_PRIORITY_DEFAULT, run, posted, [](gpointer data) { delete static_cast<Posted*>(data); });
}

}  // namespace korvella
