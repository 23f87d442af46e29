#include "core/context/core_context.hpp"

#include "core/util/error.hpp"

#include <cstdio>
#include <exception>

namespace korvella {

CoreContext::CoreContext(asio::io_context& loop, CoreConfig config, EventSink& events,
                         CredentialStore& credentials)
    : loop(loop), config(std::move(config)), events(events), credentials(credentials) {}

CoreContext::~CoreContext() = default;

Database& CoreContext::db() {
  if (!database_.get()) throw Error("Database not initialized");
  return *database_.get();
}

DataFolder& CoreContext::dataFolder() {
  if (!dataFolder_) {
    dataFolder_ = std::make_unique<DataFolder>(config.homeDir);
    // Nothing has written yet, so whatever is staged there was left by a write that a crash or
    // a kill interrupted.
    if (std::size_t removed = dataFolder_->removeLeftoverTempFiles())
      std::fprintf(stderr, "Korvella: removed %zu temporary files left by interrupted writes\n", removed);
  }
  return *dataFolder_;
}

void CoreContext::addShutdownHook(std::function<void()> hook) { shutdownHooks_.push_back(std::move(hook)); }

void CoreContext::runShutdownHooks() {
  // One failing hook must not keep the later ones from flushing their own work.
  while (!shutdownHooks_.empty()) {
    auto hook = std::move(shutdownHooks_.back());
    shutdownHooks_.pop_back();
    try {
      hook();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Korvella: shutdown step failed: %s\n", e.what());
    }
  }
}

}  // namespace korvella
