#include "core/sync/live_watch.hpp"

#include "core/context/core_context.hpp"
#include "core/files/data_folder.hpp"
#include "core/files/ignore_marks.hpp"
#include "core/sync/mirror_transaction.hpp"
#include "core/util/error.hpp"

#include <asio/post.hpp>

#include <algorithm>

namespace korvella {

LiveWatch::LiveWatch(CoreContext& core, std::chrono::milliseconds debounce)
    : core_(core), debounce_(debounce), flushTimer_(core.loop), alive_(std::make_shared<int>(0)) {}

LiveWatch::~LiveWatch() {
  try {
    if (watcher_) watcher_->stop();
  } catch (...) {
    // Going away regardless; the watcher's own destructor ends its thread.
  }
}

std::function<void(WatchEvent)> LiveWatch::deliverer(const std::shared_ptr<int>& session) {
  return
      [this, executor = core_.loop.get_executor(), session = std::weak_ptr<int>(session)](WatchEvent event) {
        asio::post(executor, [this, session, event = std::move(event)] {
          if (!session.expired()) handleWatchEvent(event);
        });
      };
}

void LiveWatch::startWatching() {
  if (watcher_) return;
  try {
    std::unique_ptr<FileWatcher> watcher = core_.fileWatcherFactory ? core_.fileWatcherFactory() : nullptr;
    if (!watcher) throw Error("No file watcher is available");
    auto session = std::make_shared<int>(0);
    watcher->start(core_.dataFolder().getBasePath(), deliverer(session));
    watcher_ = std::move(watcher);
    session_ = std::move(session);
  } catch (const std::exception& error) {
    core_.events.console("warn", std::string("File watcher failed to start: ") + error.what());
    core_.events.emit(events::kToast,
                      Json{{"type", "error"},
                           {"message", "File watcher could not start — external edits won't be detected"}});
  }
}

void LiveWatch::stopWatching() {
  if (watcher_) {
    watcher_->stop();
    watcher_.reset();
  }
  session_.reset();
  pending_.clear();  // destroying a timer cancels its wait
  due_.clear();
  flushTimer_.cancel();
  flushQueued_ = false;
  core_.ignoreMarks().clearIgnoreSet();
}

void LiveWatch::handleWatchEvent(const WatchEvent& event) {
  if (event.kind == "access") return;
  for (const std::string& path : event.paths) {
    std::string normalized = normalizePath(path);
    if (core_.ignoreMarks().consumeIgnore(std::string_view(normalized))) continue;
    debounce(normalized, event.kind);
  }
}

void LiveWatch::debounce(const std::string& path, const std::string& kind) {
  Pending& pending = pending_.try_emplace(path, core_.loop).first->second;
  pending.kind = kind;
  // The generation tells a wait that was replaced from the current one: a wait that had already
  // expired when it was replaced still completes as a success.
  pending.generation = ++nextGeneration_;
  pending.timer.expires_after(debounce_);
  pending.timer.async_wait([this, alive = std::weak_ptr<int>(alive_), path,
                            generation = pending.generation](const std::error_code& error) {
    if (error || alive.expired()) return;
    fire(path, generation);
  });
}

void LiveWatch::fire(const std::string& path, std::uint64_t generation) {
  auto pending = pending_.find(path);
  if (pending == pending_.end() || pending->second.generation != generation) return;
  due_.push_back({std::move(pending->second.kind), path});
  pending_.erase(pending);
  // The waits that end together are handled together: the flush gathers the paths whose waits
  // end within a short moment of the first, as the events of one burst arrive spread a little.
  if (flushQueued_) return;
  flushQueued_ = true;
  flushTimer_.expires_after(std::min(debounce_ / 10, std::chrono::milliseconds(20)));
  flushTimer_.async_wait([this, alive = std::weak_ptr<int>(alive_)](const std::error_code& error) {
    if (!error && !alive.expired()) flush();
  });
}

void LiveWatch::flush() {
  flushQueued_ = false;
  std::vector<DuePath> due = std::move(due_);
  due_.clear();
  WatchContext watch{core_.db(), core_.dataFolder(), core_.events, {}};
  try {
    // One transaction for the whole flush, one savepoint in it for each handler: a burst of
    // edits commits once, and a failing handler rolls back alone, leaving its rows as they were.
    // The database mirrors the files, so rolling back loses nothing.
    MirrorTransaction transaction(watch.db);
    for (const DuePath& path : due) runHandler(watch, path.kind, path.path);
    transaction.commit();
  } catch (const std::exception& error) {
    for (const DuePath& path : due)
      core_.events.console("warn", "Watcher sync error for " + path.path + ": " + error.what());
    return;
  }
  requestReload(std::move(watch.reload));
}

void LiveWatch::runHandler(WatchContext& watch, const std::string& kind, const std::string& path) {
  using Dispatcher = void (*)(WatchContext&, const std::string&);
  Dispatcher dispatcher = kind == "create"   ? syncFileCreated
                          : kind == "modify" ? syncFileChanged
                          : kind == "remove" ? syncFileDeleted
                                             : nullptr;
  if (!dispatcher) return;  // "any", "other": it only cancelled what it replaced
  ReloadRequest before = watch.reload;
  try {
    MirrorTransaction handler(watch.db);
    dispatcher(watch, path);
    handler.commit();
  } catch (const std::exception& error) {
    watch.reload = std::move(before);
    core_.events.console("warn", "Watcher sync error for " + path + ": " + error.what());
  }
}

void LiveWatch::requestReload(ReloadRequest request) {
  if (request.empty()) return;
  reload_.merge(std::move(request));
  if (reloadQueued_) return;
  reloadQueued_ = true;
  asio::post(core_.loop, [this, alive = std::weak_ptr<int>(alive_)] {
    if (!alive.expired()) emitReloads();
  });
}

void LiveWatch::emitReloads() {
  ReloadRequest request = std::move(reload_);
  reload_ = {};
  reloadQueued_ = false;
  if (request.resources) core_.events.emit(events::kResourcesChanged, nullptr);
  if (request.compositions) core_.events.emit(events::kCompositionsChanged, nullptr);
  for (const Json& change : request.activeCompositionChanges) {
    core_.events.emit(events::kActiveCompositionChanged, change);
  }
}

LiveWatch& CoreContext::liveWatch() {
  return liveWatch_.getOrMake([this] { return std::make_unique<LiveWatch>(*this); });
}

void startWatching(CoreContext& core) { core.liveWatch().startWatching(); }
void stopWatching(CoreContext& core) { core.liveWatch().stopWatching(); }
void handleWatchEvent(CoreContext& core, const WatchEvent& event) {
  core.liveWatch().handleWatchEvent(event);
}

}  // namespace korvella
