/*
 * Pins that hasGpuRenderNode goes by the names in a folder, needing "renderD" followed by a number
 * and nothing more, and answers false when the folder cannot be listed.
 */
#include "src/window/gpu_render_node.hpp"

#include "tests/core/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace korvella {
namespace {

TEST(GpuRenderNode, OnlyANumberedRenderNodeCounts) {
  struct Case {
    std::vector<std::string> entries;
    bool expected;
  };
  const Case cases[] = {
      {{"card0", "renderD128"}, true},
      {{"renderD129"}, true},
      {{}, false},
      {{"card0"}, false},           // a display controller without rendering
      {{"renderD"}, false},         // no number
      {{"renderD128.bak"}, false},  // not a device name
      {{"by-path"}, false},
  };
  for (const Case& c : cases) {
    test::TempFolder dir;
    // Plain files are enough, since no case needs a real device. The temporary stream closes at
    // the end of the statement, so the entry exists before the check.
    for (const std::string& entry : c.entries) std::ofstream(dir / entry).put('\n');
    EXPECT_EQ(hasGpuRenderNode(dir.path()), c.expected) << (c.entries.empty() ? "(empty)" : c.entries[0]);
  }
}

TEST(GpuRenderNode, AMissingFolderHasNone) {
  test::TempFolder dir;
  EXPECT_FALSE(hasGpuRenderNode(dir / "dri"));
  // A path that exists but is no folder must also give false, not an exception.
  std::ofstream(dir / "file").put('\n');
  EXPECT_FALSE(hasGpuRenderNode(dir / "file"));
}

}  // namespace
}  // namespace korvella
