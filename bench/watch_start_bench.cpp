// The file watch's start over a data folder of 10,000 files (6,000 blocks, 1,500 tools, 1,500
// response formats, 1,000 compositions, as the start-up benchmark's large library): the time
// start takes to return, which is what startWatching waits for, against listing the names of the
// same folders' entries (readdir alone, without a status of each entry).

#include "core/files/data_folder.hpp"
#include "src/platform/file_watch.hpp"
#include "tests/core/support/temp_folder.hpp"

#include <benchmark/benchmark.h>

#include <dirent.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace korvella;

struct StartBench {
  StartBench() : folder(home.path()) {
    folder.ensureDirectories();
    fill(ResourceKind::Block, 6000, ".md");
    fill(ResourceKind::Tool, 1500, ".json");
    fill(ResourceKind::ResponseFormat, 1500, ".json");
    fill(ResourceKind::Composition, 1000, ".md");
  }
  void fill(ResourceKind kind, int count, const std::string& extension) {
    fs::path dir = folder.getResourceDir(kind);
    for (int i = 0; i < count; ++i) {
      std::ofstream(dir / ("resource " + std::to_string(i) + extension)) << "text of resource " << i << "\n";
    }
  }

  test::TempFolder home;
  DataFolder folder;
};

StartBench& bench() {
  static StartBench* made = new StartBench;
  return *made;
}

void watchStart(benchmark::State& state) {
  StartBench& start = bench();
  for (auto _ : state) {
    auto watcher = makeFileWatcher();
    watcher->start(start.folder.getBasePath(), [](WatchEvent) {});
    state.PauseTiming();
    watcher->stop();
    state.ResumeTiming();
  }
}

std::size_t listNames(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) std::abort();
  std::size_t count = 0;
  std::vector<std::string> folders;
  while (dirent* item = ::readdir(dir)) {
    std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    ++count;
    if (item->d_type == DT_DIR) folders.push_back(folder / name);
  }
  ::closedir(dir);
  for (const std::string& below : folders) count += listNames(below);
  return count;
}

void listReference(benchmark::State& state) {
  StartBench& start = bench();
  for (auto _ : state) {
    if (listNames(start.folder.getBasePath()) < 10000) std::abort();
  }
  state.SetLabel("readdir of the same folders");
}

BENCHMARK(watchStart)->Name("watchStart/10000files")->Unit(benchmark::kMillisecond);
BENCHMARK(listReference)->Name("watchStart/10000files/reference")->Unit(benchmark::kMillisecond);

}  // namespace
