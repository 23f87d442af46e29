/*
 * Collects changed paths until they fall quiet, then turns them into watch events. note opens or
 * extends a path's period, nextDue tells the caller how long it may wait, takeDue removes what is
 * ripe, and watchEventsFor names the kinds. The list holds the entries and index_ points into it,
 * so the two must change together.
 */
#include "src/platform/watch_debouncer.hpp"

#include <algorithm>

namespace korvella {

void WatchDebouncer::note(const std::string& path, EntryType before, Clock::time_point now) {
  auto found = index_.find(path);
  if (found == index_.end()) {
    pending_.push_back({path, before, nextOrder_++, now + quiet_});
    index_.emplace(path, std::prev(pending_.end()));
    return;
  }
  List::iterator entry = found->second;
  entry->due = now + quiet_;
  // The quiet time is the same for all paths, so the newest due time belongs at the end. Splicing
  // keeps the iterator in index_ valid, and before and order stay as the first change set them.
  pending_.splice(pending_.end(), pending_, entry);
}

std::optional<WatchDebouncer::Clock::time_point> WatchDebouncer::nextDue() const {
  if (pending_.empty()) return std::nullopt;
  return pending_.front().due;
}

// The nearest folder above path that is pending itself, or end().
WatchDebouncer::List::iterator WatchDebouncer::pendingAncestor(const std::string& path) {
  // For "/a/b/c" this tries "/a/b", then "/a", and stops at the leading slash.
  for (std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
       slash = path.rfind('/', slash - 1)) {
    auto found = index_.find(path.substr(0, slash));
    if (found != index_.end()) return found->second;
  }
  return pending_.end();
}

std::vector<WatchDebouncer::Due> WatchDebouncer::takeDue(Clock::time_point now) {
  std::vector<Pending> taken;
  while (!pending_.empty() && pending_.front().due <= now) {
    List::iterator entry = pending_.begin();
    List::iterator ancestor = pendingAncestor(entry->path);
    // With now at 120, a file due at 100 under a folder due at 150 moves to 150 and is left for a
    // later call.
    if (ancestor != pending_.end() && ancestor->due > now) {
      // Waits for its folder: same due time, placed right behind it to keep the list ordered.
      entry->due = ancestor->due;
      pending_.splice(std::next(ancestor), pending_, entry);
      continue;
    }
    // Done before the move below, which empties the path used as the key.
    index_.erase(entry->path);
    taken.push_back(std::move(*entry));
    pending_.erase(entry);
  }
  std::sort(taken.begin(), taken.end(), [](const Pending& a, const Pending& b) { return a.order < b.order; });
  std::vector<Due> due;
  due.reserve(taken.size());
  for (Pending& entry : taken) due.push_back({std::move(entry.path), entry.before});
  return due;
}

void WatchDebouncer::clear() {
  index_.clear();
  pending_.clear();
}

namespace {

void append(std::vector<WatchEvent>& events, const char* kind, const std::string& path) {
  if (events.empty() || events.back().kind != kind) events.push_back({kind, {}});
  events.back().paths.push_back(path);
}

}  // namespace

std::vector<WatchEvent> watchEventsFor(const std::vector<WatchDebouncer::Due>& due,
                                       const std::function<EntryType(const std::string&)>& current) {
  std::vector<WatchEvent> events;
  for (const WatchDebouncer::Due& entry : due) {
    EntryType now = current(entry.path);
    // before is not consulted here, so a path made and deleted within one period is still reported
    // as removed.
    if (now == EntryType::None) {
      append(events, kWatchRemove, entry.path);
    } else if (entry.before == EntryType::None) {
      append(events, kWatchCreate, entry.path);
    } else if (entry.before == now) {
      append(events, kWatchModify, entry.path);
    } else {
      append(events, kWatchRemove, entry.path);
      append(events, kWatchCreate, entry.path);
    }
  }
  return events;
}

}  // namespace korvella
