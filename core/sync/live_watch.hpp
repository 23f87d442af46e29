#pragma once
// The live watch of the data folder: events from the OS watcher (on its own thread, already
// debounced there by 2 s) are posted onto the core loop; the first event on a path that the
// system itself marked is skipped; every other path waits DEBOUNCE_MS more, the latest event on
// it deciding, and then its handler brings the database in line. The paths whose waits end
// together are flushed together, in one transaction; after it the page is told once which lists
// to reload.
//
// States: not watching -> watching (startWatching succeeded) -> not watching (stopWatching).
// Pending paths exist in either state (handleWatchEvent may also be driven directly); stopping
// drops them and every ignore mark. A handler's failure is a console warning and never ends the
// watch.
//
// Owned by the core loop: every member runs there. The watcher's thread only posts.

#include "core/context/file_watcher.hpp"
#include "core/sync/watch_handlers.hpp"

#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvella {

class CoreContext;

inline constexpr std::chrono::milliseconds DEBOUNCE_MS{500};

class LiveWatch {
 public:
  explicit LiveWatch(CoreContext& core, std::chrono::milliseconds debounce = DEBOUNCE_MS);
  ~LiveWatch();
  LiveWatch(const LiveWatch&) = delete;
  LiveWatch& operator=(const LiveWatch&) = delete;

  // Starts once; a failure is logged and shown as a toast, and leaves no watch (a later call
  // tries again). Returns normally either way.
  void startWatching();
  void stopWatching();
  // kind "create", "modify" or "remove" runs that dispatcher after the delay; "access" is
  // dropped whole; any other text replaces the pending event of each path and runs nothing.
  void handleWatchEvent(const WatchEvent& event);

  bool isWatching() const { return watcher_ != nullptr; }
  std::size_t pendingPathCount() const { return pending_.size(); }

 private:
  struct Pending {
    explicit Pending(asio::io_context& loop) : timer(loop) {}
    asio::steady_timer timer;
    std::string kind;
    std::uint64_t generation = 0;
  };

  std::function<void(WatchEvent)> deliverer(const std::shared_ptr<int>& session);
  void debounce(const std::string& path, const std::string& kind);
  struct DuePath {
    std::string kind;
    std::string path;
  };

  void fire(const std::string& path, std::uint64_t generation);
  void flush();
  void runHandler(WatchContext& watch, const std::string& kind, const std::string& path);
  void requestReload(ReloadRequest request);
  void emitReloads();

  CoreContext& core_;
  std::chrono::milliseconds debounce_;
  asio::steady_timer flushTimer_;
  std::unique_ptr<FileWatcher> watcher_;
  std::shared_ptr<int> session_;  // the active watch; events posted by an ended one are dropped
  std::shared_ptr<int> alive_;    // this object; callbacks queued on the loop test it first
  std::unordered_map<std::string, Pending> pending_;  // normalised path -> its one timer
  std::uint64_t nextGeneration_ = 0;
  std::vector<DuePath> due_;  // paths whose wait ended, for the next flush
  bool flushQueued_ = false;
  ReloadRequest reload_;
  bool reloadQueued_ = false;
};

// The page's commands, on the core's one watch.
void startWatching(CoreContext& core);
void stopWatching(CoreContext& core);
void handleWatchEvent(CoreContext& core, const WatchEvent& event);

}  // namespace korvella
