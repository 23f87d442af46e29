// The warming done while the page loads reads only: it creates no database, no folder and no
// file, leaves a leftover temporary file alone, stays out of a kind folder that links outside,
// and sees every entry of the kind folders and RAG spaces.

#include "core/sync/startup_warmup.hpp"

#include "tests/core/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace korvella {
namespace {

namespace fs = std::filesystem;

std::set<std::string> everything(const fs::path& root) {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) paths.insert(entry.path().string());
  return paths;
}

void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

TEST(StartupWarmupTest, ReadsWithoutCreatingOrRemovingAnything) {
  test::TempFolder folder;
  CoreConfig config{folder / "home", folder / "config"};
  std::atomic<bool> stop{false};
  fs::create_directories(folder / "home");
  EXPECT_EQ(warmStartupCaches(config, stop), 0u);
  EXPECT_EQ(everything(folder.path()), std::set<std::string>{(folder / "home").string()});

  fs::path data = folder / "home" / ".korvella";
  for (const char* file : {"blocks/a.md", "blocks/b.md", "tools/t.json", "rag/space/doc.md",
                           "rag/space/two.md", "compositions/c.md", ".tmp/write-1.tmp"})
    touch(data / file);
  touch(folder / "outside" / "x.md");
  fs::create_directory_symlink(folder / "outside", data / "csvs");
  std::set<std::string> before = everything(folder.path());
  // blocks 2, tools 1, rag 1 space + 2 documents, compositions 1; csvs lies outside.
  EXPECT_EQ(warmStartupCaches(config, stop), 7u);
  EXPECT_EQ(everything(folder.path()), before);

  stop = true;
  EXPECT_EQ(warmStartupCaches(config, stop), 0u);
  { StartupWarmup running(config); }
  EXPECT_EQ(everything(folder.path()), before);
}

}  // namespace
}  // namespace korvella
