#include "src/platform/linux/inotify_tree.hpp"

#include "core/files/file_io.hpp"
#include "core/util/error.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>
#include <vector>

namespace korvella {

namespace {

// Opens a folder for reading its entries, following a symbolic link in its place only when asked;
// null when it cannot be opened.
DIR* openFolder(const std::string& folder, bool followLink) {
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
  if (dirFd < 0) return nullptr;
  DIR* dir = ::fdopendir(dirFd);
  if (!dir) ::close(dirFd);
  return dir;
}

constexpr std::uint32_t kFolderMask = IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                                      IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                      IN_EXCL_UNLINK;

// A change time this close to the start, or later, may be of a change made after it: the kernel
// stamps changes from its coarse clock, and some filesystems keep whole seconds, or two.
constexpr std::int64_t kChangeTimeMarginNs = 2'000'000'000;

std::int64_t realTimeNs() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

std::string watchFailure(const std::string& path, int error) {
  std::string reason;
  if (error == ENOSPC) {
    reason = "the system's limit of inotify watches is reached (fs.inotify.max_user_watches)";
  } else if (error == ENOTDIR) {
    reason = "it is not a folder";
  } else {
    reason = std::system_category().message(error);
  }
  return files::describeFailure("Watching a folder", path, reason);
}

}  // namespace

InotifyTree::InotifyTree(int inotifyFd, std::string root, WatchDebouncer& changes)
    : fd_(inotifyFd), root_(std::move(root)), changes_(changes) {}

// The signatures are taken during the call, as a caller waiting for it expects: they are trusted.
void InotifyTree::watchAll() {
  watchFolders();
  adoptListing();
  recordSome(entries_.size());
  queueEmpty();
}

// Each folder is watched before it is listed, so nothing made in it after its listing is missed.
// listed_ grows while it is walked: the folders found are listed in turn.
void InotifyTree::watchFolders() {
  changedSinceNs_ = realTimeNs() - kChangeTimeMarginNs;
  recording_ = true;
  recorded_.clear();
  listed_.clear();
  rootWd_ = addWatch(root_, true);
  listNames(root_, std::nullopt);
  for (std::size_t next = 0; next < listed_.size(); ++next) {
    if (listed_[next].entry.type != EntryType::Folder) continue;
    std::string folder = listed_[next].path;
    listed_[next].entry.wd = addWatch(folder, true);
    listNames(folder, next);
  }
}

// Lists one folder's names and types (the filesystem's, so no status call is made for an entry)
// and, in the entry listed at `index`, the folder's own signature from the very folder opened:
// a later creation event of the same folder is then known as one (see appeared).
void InotifyTree::listNames(const std::string& folder, std::optional<std::size_t> index) {
  DIR* dir = openFolder(folder, !index);
  if (!dir) return;
  int dirFd = ::dirfd(dir);
  struct stat st {};
  if (index && ::fstat(dirFd, &st) == 0 && S_ISDIR(st.st_mode)) {
    listed_[*index].entry.signature = foundFrom(st).signature;
    listed_[*index].entry.proof = Proof::Confirmed;
  }
  while (dirent* item = ::readdir(dir)) {
    std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    EntryType type = item->d_type == DT_DIR ? EntryType::Folder : EntryType::File;
    if (item->d_type == DT_UNKNOWN) {
      if (::fstatat(dirFd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = foundFrom(st).type;
    }
    listed_.push_back({join(folder, name), Entry{type, {}, -1, scanMark_, Proof::None}});
  }
  ::closedir(dir);
}

void InotifyTree::adoptListing() {
  std::sort(listed_.begin(), listed_.end(), [](const Listed& a, const Listed& b) { return a.path < b.path; });
  for (Listed& item : listed_) entries_.emplace_hint(entries_.end(), std::move(item.path), item.entry);
  // Not `listed_ = {}`: that picks the initializer-list assignment, which keeps the capacity
  // (a slot for every entry of the tree, for as long as the watch runs).
  listed_ = std::vector<Listed>();
}

// Goes through the entries in order from where the last call ended; the events handled in
// between may have added or removed entries, but those they add have their signatures.
void InotifyTree::recordSome(std::size_t count) {
  auto entry = recorded_.empty() ? entries_.begin() : entries_.upper_bound(recorded_);
  std::size_t visited = 0;
  for (; entry != entries_.end() && visited < count; ++entry, ++visited) {
    if (entry->second.proof != Proof::None) continue;
    Found found = look(entry->first);
    if (found.type != entry->second.type) continue;  // changed since it was listed: events follow
    entry->second.signature = found.signature;
    entry->second.proof = Proof::Unconfirmed;
    unconfirmed_.push_back(entry->first);
  }
  if (entry == entries_.end()) {
    recording_ = false;
  } else if (visited > 0) {
    recorded_ = std::prev(entry)->first;
  }
}

void InotifyTree::queueEmpty() {
  for (const std::string& path : unconfirmed_) {
    auto entry = entries_.find(path);
    if (entry != entries_.end() && entry->second.proof == Proof::Unconfirmed)
      entry->second.proof = Proof::Confirmed;
  }
  unconfirmed_.clear();
}

InotifyTree::Found InotifyTree::foundFrom(const struct stat& st) {
  Found found;
  found.type = S_ISDIR(st.st_mode) ? EntryType::Folder : EntryType::File;
  found.signature.inode = st.st_ino;
  found.signature.size = static_cast<std::uint64_t>(st.st_size);
  found.signature.mtimeNs = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
  found.signature.ctimeNs = st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec;
  return found;
}

InotifyTree::Found InotifyTree::look(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return foundFrom(st);
}

std::string InotifyTree::join(const std::string& folder, std::string_view name) const {
  std::string path = folder;
  if (path != "/") path += '/';
  path += name;
  return path;
}

void InotifyTree::note(const std::string& path, EntryType before) {
  changes_.note(path, before, WatchDebouncer::Clock::now());
}

EntryType InotifyTree::typeOf(const std::string& path) const {
  auto found = entries_.find(path);
  return found == entries_.end() ? EntryType::None : found->second.type;
}

void InotifyTree::reported(const std::vector<WatchDebouncer::Due>& due) {
  for (const WatchDebouncer::Due& change : due) {
    auto entry = entries_.find(change.path);
    if (entry == entries_.end() || entry->second.type != EntryType::File) continue;
    Found found = look(change.path);
    if (found.type != EntryType::File) continue;
    entry->second.signature = found.signature;
    entry->second.proof = Proof::Confirmed;
  }
}

void InotifyTree::handle(int wd, std::uint32_t mask, std::string_view name) {
  if (mask & IN_IGNORED) {
    if (wd == rootWd_) return rootGone();
    wds_.erase(wd);
    return;
  }
  auto folder = wds_.find(wd);
  if (folder == wds_.end()) return;  // a watch already dropped; a listing covered its folder
  if (name.empty()) {
    // A sub-folder's own removal or move also reaches its parent's watch, which handles it.
    if (wd == rootWd_ && (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))) rootGone();
    return;
  }
  std::string path = join(folder->second, name);
  if (mask & (IN_CREATE | IN_MOVED_TO)) {
    appeared(path);
  } else if (mask & (IN_DELETE | IN_MOVED_FROM)) {
    disappeared(path);
  } else if (mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) {
    touched(path);
  }
}

void InotifyTree::appeared(const std::string& path) {
  Found found = look(path);
  auto known = entries_.find(path);
  EntryType before = known == entries_.end() ? EntryType::None : known->second.type;
  note(path, before);
  if (found.type == EntryType::None) return;  // gone again: its removal event follows
  // The same folder met twice (listed, then its own creation event): it is watched already.
  if (before == EntryType::Folder && found.type == EntryType::Folder &&
      known->second.signature.inode == found.signature.inode)
    return;
  if (before == EntryType::Folder) {
    forgetChildren(path);
    unwatch(known->second.wd, path);
  }
  Entry& entry = entries_[path];
  entry = Entry{found.type, found.signature, -1, scanMark_};
  if (found.type == EntryType::Folder) watchFolder(path);
}

void InotifyTree::disappeared(const std::string& path) {
  auto known = entries_.find(path);
  note(path, known == entries_.end() ? EntryType::None : known->second.type);
  if (known == entries_.end()) return;
  if (known->second.type == EntryType::Folder) {
    forgetChildren(path);
    unwatch(known->second.wd, path);
  }
  entries_.erase(known);
}

void InotifyTree::touched(const std::string& path) {
  auto known = entries_.find(path);
  if (known != entries_.end()) return note(path, known->second.type);
  // A change of an entry never seen to appear (it came while its folder was being listed).
  if (look(path).type != EntryType::None) appeared(path);
}

void InotifyTree::rootGone() {
  for (const auto& [path, entry] : entries_) note(path, entry.type);
  for (const auto& [wd, path] : wds_) ::inotify_rm_watch(fd_, wd);
  entries_.clear();
  wds_.clear();
  rootWd_ = -1;
  recording_ = false;
  unconfirmed_.clear();
}

void InotifyTree::rescan() {
  ++scanMark_;
  watchFolder(root_);
  if (rootWd_ < 0) return rootGone();
  std::vector<std::string> gone;
  for (const auto& [path, entry] : entries_) {
    if (entry.scanMark != scanMark_) gone.push_back(path);
  }
  for (const std::string& path : gone) {
    if (entries_.contains(path)) disappeared(path);  // a gone folder took its contents along
  }
  // Every entry now holds the signature just listed.
  recording_ = false;
  unconfirmed_.clear();
}

// Records an entry found by a listing, and notes it when it is new or has changed.
void InotifyTree::recordEntry(const std::string& path, const Found& found) {
  auto [known, inserted] = entries_.try_emplace(path);
  Entry& entry = known->second;
  entry.scanMark = scanMark_;
  if (inserted) {
    entry.type = found.type;
    entry.signature = found.signature;
    entry.proof = Proof::Confirmed;
    note(path, EntryType::None);
    return;
  }
  EntryType before = entry.type;
  bool changed = before != found.type || (found.type == EntryType::File && differs(entry, found));
  if (changed) note(path, before);
  if (before == EntryType::Folder && found.type != EntryType::Folder) {
    forgetChildren(path);
    unwatch(entry.wd, path);
    entry.wd = -1;
  }
  entry.type = found.type;
  entry.signature = found.signature;
  entry.proof = Proof::Confirmed;
}

bool InotifyTree::differs(const Entry& entry, const Found& found) const {
  if (entry.proof == Proof::Confirmed) return entry.signature != found.signature;
  // What it held at the start is unknown: a change or modification time since then tells one.
  return std::max(found.signature.ctimeNs, found.signature.mtimeNs) >= changedSinceNs_;
}

// Watches path and every folder below it, recording and noting what each holds. A folder that
// cannot be watched is still listed, so its contents are reported once.
void InotifyTree::watchFolder(const std::string& path) {
  std::vector<std::string> folders{path};
  while (!folders.empty()) {
    std::string folder = std::move(folders.back());
    folders.pop_back();
    int wd = addWatch(folder, false);
    if (folder == root_) {
      rootWd_ = wd;
      if (wd < 0) return;
    } else if (auto known = entries_.find(folder); known != entries_.end()) {
      known->second.wd = wd;
    }
    listFolder(folder, folders);
  }
}

// Lists one folder without following a symbolic link in its place, and records each entry.
void InotifyTree::listFolder(const std::string& folder, std::vector<std::string>& folders) {
  DIR* dir = openFolder(folder, folder == root_);
  if (!dir) return;
  int dirFd = ::dirfd(dir);
  while (dirent* item = ::readdir(dir)) {
    std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(dirFd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::string child = join(folder, name);
    Found found = foundFrom(st);
    recordEntry(child, found);
    if (found.type == EntryType::Folder) folders.push_back(child);
  }
  ::closedir(dir);
}

int InotifyTree::addWatch(const std::string& path, bool strict) {
  // Only the root may be reached through a symbolic link; below it none is followed.
  std::uint32_t mask = kFolderMask | (path == root_ ? 0 : IN_DONT_FOLLOW);
  int wd = ::inotify_add_watch(fd_, path.c_str(), mask);
  if (wd < 0) {
    int error = errno;
    if (strict && (path == root_ || error == ENOSPC)) throw Error(watchFailure(path, error));
    return -1;
  }
  wds_[wd] = path;
  return wd;
}

void InotifyTree::forgetChildren(const std::string& path) {
  auto first = entries_.lower_bound(path + '/');
  auto last = entries_.lower_bound(path + static_cast<char>('/' + 1));
  for (auto child = first; child != last; ++child) {
    note(child->first, child->second.type);
    if (child->second.type == EntryType::Folder) unwatch(child->second.wd, child->first);
  }
  entries_.erase(first, last);
}

void InotifyTree::unwatch(int wd, const std::string& path) {
  auto watch = wds_.find(wd);
  // After a rename found by a rescan, the same watch may already report for the new path.
  if (watch == wds_.end() || watch->second != path) return;
  ::inotify_rm_watch(fd_, wd);
  wds_.erase(watch);
}

}  // namespace korvella
