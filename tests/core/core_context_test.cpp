// The core's context: what it does when it first takes up the data folder.

#include "core/context/core_context.hpp"
#include "core/files/data_folder.hpp"
#include "tests/core/support/core_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace korvella {
namespace {

namespace fs = std::filesystem;

using CoreContextTest = test::CoreTest;

// Files staged by writes that a crash interrupted would stay for ever; they go before the core
// writes anything.
TEST_F(CoreContextTest, TakingUpTheDataFolderRemovesTemporaryFilesOfInterruptedWrites) {
  fs::path temp = core.config.homeDir / ".korvella" / ".tmp";
  fs::create_directories(temp);
  std::ofstream(temp / "write-0a1b2c3d.tmp") << "half of a block";
  std::ofstream(temp / "write-4e5f6a7b.tmp") << "";
  EXPECT_EQ(core.dataFolder().tempDir(), temp);
  EXPECT_TRUE(fs::is_directory(temp));
  EXPECT_TRUE(fs::is_empty(temp));
}

}  // namespace
}  // namespace korvella
