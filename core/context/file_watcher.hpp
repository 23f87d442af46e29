#pragma once
// The host's file watch as the core sees it: one folder watched recursively, its changes reported
// after a quiet period. The core owns no OS watch itself: the host hands it a FileWatcherFactory
// (on Linux the inotify watcher of src/platform), and tests may hand it a scripted one.
//
// What a watcher reports, and what the core may rely on:
// - Paths are absolute: the root as given to start (made absolute and lexically normal, no
//   trailing "/") joined by "/" with the path below it. Nothing is filtered: the data folder's
//   ".tmp" staging files are reported like any other path; classifying is the core's work.
// - One event per path per quiet period, reported once the path has seen no change for the
//   debounce time. The kind compares what stood at the path before the first change of the period
//   with what stands there when it is reported:
//
//     before   | now           | kind
//     ---------+---------------+----------------------------------------------------------------
//     nothing  | file / folder | "create"
//     entry    | same type     | "modify"   (also when it was removed and made again, or renamed over)
//     entry    | nothing       | "remove"
//     nothing  | nothing       | "remove"   (made and removed within the period: balances a mark)
//     file     | folder, or    | "remove" then "create", in one batch: the old entry is gone and a
//     folder   | file          |            new one stands (the only case of two events for a path)
//
//   So a file written through a temporary file and a rename is one "create" (new name) or one
//   "modify" (replaced) of its final path, plus one "remove" of the temporary path. A folder that
//   appears (made, copied or moved in) is reported with everything already inside it, each entry
//   as "create"; a folder that goes (removed or moved out) with everything that was inside it,
//   each as "remove"; a folder renamed inside the root as both.
// - Paths that fall quiet together are reported together, in the order of their first change;
//   neighbours of one kind share one event. A path is never reported before a pending folder
//   above it, so a new folder is reported no later than its contents, and ahead of them.
// - After the watcher's own queue overflows, it re-lists the whole tree and reports as above what
//   differs from what it last knew (a file whose size, times or inode changed as "modify"). No
//   other kind exists, so the core needs no "rescan everything" case. A watcher may finish
//   recording what stands in the tree after start has returned; an overflow before then reports
//   as "modify" each file it has not recorded yet whose times are not older than the start (less
//   a margin for the filesystem's clock), so that no change made after start is missed.
// - Symbolic links are reported as entries of their own and never followed.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvella {

inline constexpr const char* kWatchCreate = "create";
inline constexpr const char* kWatchModify = "modify";
inline constexpr const char* kWatchRemove = "remove";

// The host's own delay before it reports a change.
inline constexpr std::chrono::milliseconds kHostWatchDebounce{2000};

struct WatchEvent {
  std::string kind;                // kWatchCreate, kWatchModify or kWatchRemove
  std::vector<std::string> paths;  // absolute, never empty
};

class FileWatcher {
 public:
  virtual ~FileWatcher() = default;

  // Starts watching root recursively. Events are delivered through `deliver`, called on the
  // watcher's own thread (the caller posts them to its loop); an exception from it is dropped.
  // Throws Error when the watch cannot start (missing root, no permission, no watches left) or
  // when this watcher is already running.
  virtual void start(const std::filesystem::path& root, std::function<void(WatchEvent)> deliver) = 0;
  // Ends the watch and joins its thread. Idempotent; once it returns, deliver is never called
  // again. Pending changes are dropped. Called from inside deliver, it ends the watch once deliver
  // returns. A watcher must not be destroyed from inside its own deliver.
  virtual void stop() = 0;
};

using FileWatcherFactory = std::function<std::unique_ptr<FileWatcher>()>;

}  // namespace korvella
