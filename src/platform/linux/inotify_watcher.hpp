#pragma once
// The file watch on Linux: inotify on every folder of the tree (InotifyTree), the quiet periods
// of WatchDebouncer, and one thread that waits in poll on the inotify descriptor and an eventfd
// that stop signals, with the next due report as its time-out (no busy waiting). start returns
// once every folder is watched and listed; the thread then takes the files' signatures a slice
// at a time between reads of the queue, and waits in poll again once they are taken.
//
// Threads: start and stop are called from the owner's thread; everything between them (the tree,
// the debouncer, deliver) runs on the watcher's own thread. States: idle -> running (start) ->
// idle (stop); a stopped watcher may be started again.

#include "core/context/file_watcher.hpp"
#include "src/platform/linux/inotify_tree.hpp"
#include "src/platform/watch_debouncer.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace korvella {

// Closes its descriptor when it goes.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  ~FileDescriptor() { reset(); }

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset();

 private:
  int fd_ = -1;
};

class InotifyWatcher final : public FileWatcher {
 public:
  explicit InotifyWatcher(std::chrono::milliseconds debounce) : debouncer_(debounce) {}
  ~InotifyWatcher() override { stop(); }

  void start(const std::filesystem::path& root, std::function<void(WatchEvent)> deliver) override;
  void stop() override;

 private:
  void run();
  int pollTimeoutMs() const;
  void readEvents();
  void deliverDue();

  WatchDebouncer debouncer_;
  std::function<void(WatchEvent)> deliver_;
  std::unique_ptr<InotifyTree> tree_;
  FileDescriptor inotify_;
  FileDescriptor wake_;
  std::thread thread_;
  std::atomic<std::thread::id> worker_;  // the running watcher thread, for stop from inside deliver
  std::atomic<bool> stopping_{false};
};

}  // namespace korvella
