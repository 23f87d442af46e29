#pragma once
// The platform's file watcher, which the host hands to the core as its FileWatcherFactory. Each
// platform backend defines makeFileWatcher (Linux: linux/inotify_watcher.cpp).

#include "core/context/file_watcher.hpp"

#include <chrono>
#include <memory>

namespace korvella {

std::unique_ptr<FileWatcher> makeFileWatcher(std::chrono::milliseconds debounce = kHostWatchDebounce);

}  // namespace korvella
