#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>
namespace korvella {
struct WatchEvent { std::string kind; /* "create" | "modify" | "remove" */ std::vector<std::string> paths; };
class FileWatcher { public: virtual ~FileWatcher() = default;
  // Starts watching root recursively; `deliver` is called on the watcher's own thread.
  // Throws korvella::Error when the watch cannot start.
  virtual void start(const std::filesystem::path& root, std::function<void(WatchEvent)> deliver) = 0;
  virtual void stop() = 0; };  // idempotent; after it returns, deliver is never called again
using FileWatcherFactory = std::function<std::unique_ptr<FileWatcher>()>;
}
