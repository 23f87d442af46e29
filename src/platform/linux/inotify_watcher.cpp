#include "src/platform/linux/inotify_watcher.hpp"

#include "core/files/file_io.hpp"
#include "core/util/error.hpp"
#include "src/platform/file_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <system_error>

namespace korvella {

namespace fs = std::filesystem;

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

void FileDescriptor::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

// Signatures taken per turn of the loop while the record is made: small enough that a change's
// event is still read within a millisecond or two, and stop is heard as soon.
constexpr std::size_t kRecordSlice = 256;

[[noreturn]] void failStart(const fs::path& root, const std::string& reason) {
  throw Error(files::describeFailure("Watching a folder", root, reason));
}

std::string systemReason(int error) {
  if (error == EMFILE)
    return "the system's limit of inotify instances is reached (fs.inotify.max_user_instances)";
  return std::system_category().message(error);
}

// The root as events name it: absolute, lexically normal, no trailing "/". Symbolic links are not
// resolved, so reported paths begin with the very folder path the caller knows.
std::string rootText(const fs::path& root) {
  if (root.empty()) failStart(root, "no folder was given");
  std::error_code error;
  fs::path absolute = fs::absolute(root, error);
  if (error) failStart(root, error.message());
  std::string text = absolute.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

void InotifyWatcher::start(const fs::path& root, std::function<void(WatchEvent)> deliver) {
  if (thread_.joinable()) throw Error("The file watch is already running");
  std::string rootPath = rootText(root);
  FileDescriptor inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (inotify.get() < 0) failStart(root, systemReason(errno));
  FileDescriptor wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (wake.get() < 0) failStart(root, systemReason(errno));
  debouncer_.clear();
  auto tree = std::make_unique<InotifyTree>(inotify.get(), rootPath, debouncer_);
  tree->watchFolders();

  inotify_ = std::move(inotify);
  wake_ = std::move(wake);
  tree_ = std::move(tree);
  deliver_ = std::move(deliver);
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void InotifyWatcher::stop() {
  // From inside deliver: the loop ends as soon as deliver returns; a later stop or the
  // destructor (on the owner's thread) joins it. thread_ itself is the owner's alone.
  if (std::this_thread::get_id() == worker_.load()) {
    stopping_ = true;
    return;
  }
  if (!thread_.joinable()) return;
  stopping_ = true;
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(wake_.get(), &one, sizeof one);
  thread_.join();
  worker_ = std::thread::id();
  tree_.reset();
  debouncer_.clear();
  deliver_ = nullptr;
  inotify_.reset();
  wake_.reset();
}

void InotifyWatcher::run() {
  worker_ = std::this_thread::get_id();
  pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
  try {
    tree_->adoptListing();
    while (!stopping_) {
      bool recording = tree_->recording();
      int ready = ::poll(fds, 2, recording ? 0 : pollTimeoutMs());
      if (ready < 0 && errno != EINTR) break;
      if (stopping_ || (ready > 0 && fds[1].revents != 0)) break;
      if (ready > 0 && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) break;
      if (ready > 0 && (fds[0].revents & POLLIN)) {
        readEvents();
      } else if (ready == 0) {
        tree_->queueEmpty();
      }
      deliverDue();
      if (recording) tree_->recordSome(kRecordSlice);
    }
  } catch (...) {
    // Only an exhausted system gets here (no memory); the watch ends, as nothing on this thread
    // could report it.
  }
}

int InotifyWatcher::pollTimeoutMs() const {
  auto due = debouncer_.nextDue();
  if (!due) return -1;
  // Rounded up, so the wait never ends just before the path is due and spins.
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - WatchDebouncer::Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(wait)>(wait, 0, INT_MAX));
}

void InotifyWatcher::readEvents() {
  alignas(inotify_event) char buffer[64 * 1024];
  bool overflow = false;
  bool empty = false;
  // Bounded, so a storm of events still lets due paths be reported in between.
  for (int reads = 0; reads < 64; ++reads) {
    ssize_t length = ::read(inotify_.get(), buffer, sizeof buffer);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) {
      empty = length < 0 && errno == EAGAIN;  // the queue is drained
      break;
    }
    for (char* at = buffer; at < buffer + length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->mask & IN_Q_OVERFLOW) {
        overflow = true;
      } else {
        tree_->handle(event->wd, event->mask,
                      event->len ? std::string_view(event->name) : std::string_view());
      }
      at += sizeof(inotify_event) + event->len;
    }
  }
  // Events were lost: what the tree holds now is found by listing it again.
  if (overflow) {
    tree_->rescan();
  } else if (empty) {
    tree_->queueEmpty();
  }
}

void InotifyWatcher::deliverDue() {
  std::vector<WatchDebouncer::Due> due = debouncer_.takeDue(WatchDebouncer::Clock::now());
  if (due.empty()) return;
  std::vector<WatchEvent> events =
      watchEventsFor(due, [this](const std::string& path) { return tree_->typeOf(path); });
  tree_->reported(due);
  for (WatchEvent& event : events) {
    if (stopping_) return;
    try {
      deliver_(std::move(event));
    } catch (...) {
      // The receiver's failure is its own; the watch goes on.
    }
  }
}

std::unique_ptr<FileWatcher> makeFileWatcher(std::chrono::milliseconds debounce) {
  return std::make_unique<InotifyWatcher>(debounce);
}

}  // namespace korvella
