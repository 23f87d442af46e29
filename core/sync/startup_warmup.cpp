#include "core/sync/startup_warmup.hpp"

#include "core/files/data_folder.hpp"
#include "core/files/file_io.hpp"
#include "core/files/rag_space_dir.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <exception>
#include <vector>

namespace korvella {
namespace {

namespace fs = std::filesystem;

// Asks the kernel to read the whole file ahead; it returns at once.
void readAhead(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
  ::close(fd);
}

// Lists the folder, which takes each entry's status; gives how many entries it saw.
std::size_t listFolder(const fs::path& dir, std::vector<files::DirEntry>* entries = nullptr) {
  try {
    if (!files::isDirectory(dir)) return 0;
    std::vector<files::DirEntry> listed = files::listDirectory(dir);
    std::size_t count = listed.size();
    if (entries) *entries = std::move(listed);
    return count;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

std::size_t warmStartupCaches(const CoreConfig& config, const std::atomic<bool>& stop) {
  // The names initDb opens; a file that is not there is not created.
  for (const char* name : {"korvella.db", "korvella.db-wal"}) readAhead(config.configDir / name);
  std::size_t seen = 0;
  try {
    DataFolder folder = DataFolder(config.homeDir).resolvedOnce();
    for (const auto& dir : RESOURCE_DIRS) {
      if (stop) break;
      fs::path path;
      try {
        path = folder.getResourceDir(dir.kind);  // never a folder outside the data folder
      } catch (const std::exception&) {
        continue;
      }
      std::vector<files::DirEntry> entries;
      seen += listFolder(path, &entries);
      if (dir.kind != ResourceKind::Rag) continue;
      for (const files::DirEntry& space : entries) {
        if (stop) break;
        if (!space.isDirectory) continue;
        try {
          seen += listFolder(folder.resourcePath(ResourceKind::Rag, space.name, ""));
        } catch (const std::exception&) {
        }
      }
    }
  } catch (const std::exception&) {
  }
  return seen;
}

StartupWarmup::StartupWarmup(CoreConfig config)
    : thread_([this, config = std::move(config)] {
        pthread_setname_np(pthread_self(), "startup-warmup");
        warmStartupCaches(config, stop_);
      }) {}

StartupWarmup::~StartupWarmup() {
  stop_ = true;
  thread_.join();
}

}  // namespace korvella
