#pragma once
// What the inotify watcher knows of the watched tree: every entry below the root with its type
// and last reported state, and one inotify watch per folder. inotify reports only one level per
// watch and nothing for the contents of a folder that is moved, so this keeps the tree in step:
// a folder that appears gets a watch and its contents are listed and noted as new; a folder that
// goes takes its known contents (and their watches) with it. A folder renamed inside the root is
// both: its old watches are dropped and the new path is watched and listed afresh.
//
// A rescan after an overflow compares each file's signature (inode, size, times) with the one
// last recorded. At the watch's start only names and types are listed (watchFolders), so that
// start returns as soon as every folder is watched; that listing becomes the record on the
// watcher's thread (adoptListing), before it reads any event, and the files' signatures are then
// taken there too (recordSome), between reads of the event queue. A signature taken after the
// watch began may already hold a change, so it is trusted only once the queue has since been read
// empty without an overflow (queueEmpty): the change's event has then been seen, and it was not
// lost. A rescan counts a file without a trusted signature as changed when its change or
// modification time is not older than the start (less a margin for the filesystem's clock).
//
// Owned by the watcher's thread once start has returned. Invariants: every known folder has a
// watch unless the kernel refused one; wds_ maps each live watch to the folder path it reports
// for; no path outside the root and no path through a symbolic link is ever known; every path in
// unconfirmed_ was known with an unconfirmed signature when it was added.

#include "src/platform/watch_debouncer.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct stat;

namespace korvella {

class InotifyTree {
 public:
  // root is absolute and lexically normal, without a trailing "/".
  InotifyTree(int inotifyFd, std::string root, WatchDebouncer& changes);

  // Watches the root and every folder below it and records what is there, noting nothing.
  // Throws Error when the root cannot be watched or the system's watch limit is reached.
  void watchAll();
  // As watchAll, but lists each entry's name and type only, for adoptListing to record; throws
  // the same. The caller waits for this part only.
  void watchFolders();
  // Records what watchFolders listed; before any other call (on the watcher's thread).
  void adoptListing();
  // Whether signatures are still to be taken or confirmed.
  bool recording() const { return recording_ || !unconfirmed_.empty(); }
  // Takes the signatures of up to `count` more entries listed by watchFolders.
  void recordSome(std::size_t count);
  // The event queue was just read empty, with no overflow: the signatures taken before are trusted.
  void queueEmpty();
  // One inotify event (name empty for events of the watched folder itself).
  void handle(int wd, std::uint32_t mask, std::string_view name);
  // After a queue overflow: lists the whole tree again and notes every difference.
  void rescan();

  EntryType typeOf(const std::string& path) const;
  // Records the state of paths just reported, for the comparison of a later rescan.
  void reported(const std::vector<WatchDebouncer::Due>& due);

 private:
  struct Signature {
    std::uint64_t inode = 0, size = 0;
    std::int64_t mtimeNs = 0, ctimeNs = 0;
    bool operator==(const Signature&) const = default;
  };
  // How far a rescan may trust an entry's signature (see the top of this file).
  enum class Proof : std::uint8_t { None, Unconfirmed, Confirmed };
  struct Entry {
    EntryType type = EntryType::None;
    Signature signature;
    int wd = -1;
    std::uint32_t scanMark = 0;
    Proof proof = Proof::Confirmed;
  };
  struct Found {
    EntryType type = EntryType::None;
    Signature signature;
  };

  static Found foundFrom(const struct stat& st);
  static Found look(const std::string& path);
  bool differs(const Entry& entry, const Found& found) const;
  void listNames(const std::string& folder, std::optional<std::size_t> index);
  std::string join(const std::string& folder, std::string_view name) const;
  void note(const std::string& path, EntryType before);

  void appeared(const std::string& path);
  void disappeared(const std::string& path);
  void touched(const std::string& path);
  void rootGone();

  void recordEntry(const std::string& path, const Found& found);
  void watchFolder(const std::string& path);
  void listFolder(const std::string& folder, std::vector<std::string>& folders);
  int addWatch(const std::string& path, bool strict);
  void forgetChildren(const std::string& path);
  void unwatch(int wd, const std::string& path);

  int fd_;
  std::string root_;
  int rootWd_ = -1;
  WatchDebouncer& changes_;
  std::uint32_t scanMark_ = 0;
  std::map<std::string, Entry> entries_;  // sorted, so a folder's contents form one range
  std::unordered_map<int, std::string> wds_;
  // The start's listing, until adoptListing: sorting and recording it are left to the thread.
  struct Listed {
    std::string path;
    Entry entry;
  };
  std::vector<Listed> listed_;
  std::int64_t changedSinceNs_ = 0;  // a change time from here on may be after the start
  bool recording_ = false;
  std::string recorded_;                  // the last entry recordSome visited
  std::vector<std::string> unconfirmed_;  // signed by recordSome since the queue was last empty
};

}  // namespace korvella
