#pragma once
// The quiet-period logic of the file watch, kept apart from the OS so every backend shares it
// and tests drive it with their own clock. Owned by the watcher's thread.
//
// Each changed path is pending from its first change until it has been quiet for the debounce
// time; it keeps what stood there before that first change, so the kind it is finally reported
// with compares the start of the period with the end (the table in core/context/file_watcher.hpp).
// Invariants: a path is pending at most once; the pending list is ordered by due time; a path
// never falls due before a pending folder above it, so a folder that was made is reported no
// later than the files inside it.

#include "core/context/file_watcher.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvella {

enum class EntryType { None, File, Folder };

class WatchDebouncer {
 public:
  using Clock = std::chrono::steady_clock;

  struct Due {
    std::string path;
    EntryType before;
  };

  explicit WatchDebouncer(std::chrono::milliseconds quiet) : quiet_(quiet) {}

  // A change at path seen at `now`; `before` is what stood there just before it, and is kept
  // only when this change opens the path's quiet period.
  void note(const std::string& path, EntryType before, Clock::time_point now);
  bool isPending(const std::string& path) const { return index_.contains(path); }
  bool empty() const { return index_.empty(); }
  // When the next pending path falls due, if any.
  std::optional<Clock::time_point> nextDue() const;
  // Removes and returns the paths due at `now`, in the order of their first change.
  std::vector<Due> takeDue(Clock::time_point now);
  void clear();

 private:
  struct Pending {
    std::string path;
    EntryType before;
    std::uint64_t order;
    Clock::time_point due;
  };
  using List = std::list<Pending>;

  List::iterator pendingAncestor(const std::string& path);

  std::chrono::milliseconds quiet_;
  std::uint64_t nextOrder_ = 0;
  List pending_;  // by due time, earliest first
  std::unordered_map<std::string, List::iterator> index_;
};

// The events that report the due paths, given what stands at each path now: kinds by the table
// of file_watcher.hpp, in the order given, neighbouring paths of one kind sharing an event.
std::vector<WatchEvent> watchEventsFor(const std::vector<WatchDebouncer::Due>& due,
                                       const std::function<EntryType(const std::string&)>& current);

}  // namespace korvella
