#pragma once
// Whether the machine has a GPU that the web view's accelerated compositing could use. Without a
// DRM render node, OpenGL is Mesa's software rasteriser: compositing through it held about 110 MiB
// more in the web process with an empty library and 155 MiB more at 10,000 resources than drawing
// without compositing, and the window took 0.3 to 0.4 s longer to settle, so it draws without it
// there.

#include <filesystem>

namespace korvella {

// True when folder holds a render node ("renderD" followed by its number); an absent or unreadable
// folder has none.
bool hasGpuRenderNode(const std::filesystem::path& folder = "/dev/dri");

}  // namespace korvella
