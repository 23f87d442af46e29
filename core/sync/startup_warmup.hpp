#pragma once
// Warming, while the web process starts and the page loads, what the page's first calls will
// read: the database file is read ahead into the page cache and every entry of the data folder's
// kind folders is listed with its status, so that initDb and syncAll find them in memory instead
// of waiting on the disk one read at a time (a cold page cache after a reboot). It only reads and
// keeps nothing: the page's calls do and give what they would without it, and any failure just
// ends the warming. It never creates or opens the database with SQLite, nor removes anything.

#include "core/context/core_context.hpp"

#include <atomic>
#include <thread>

namespace korvella {

// Runs the warming on a thread of its own from construction; the destructor asks it to stop
// and waits for it (it stops between two folder entries).
class StartupWarmup {
 public:
  explicit StartupWarmup(CoreConfig config);
  ~StartupWarmup();
  StartupWarmup(const StartupWarmup&) = delete;
  StartupWarmup& operator=(const StartupWarmup&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The warming itself, on the calling thread; gives the number of folder entries seen.
std::size_t warmStartupCaches(const CoreConfig& config, const std::atomic<bool>& stop);

}  // namespace korvella
