/*
 * Looks through a folder for an entry named "renderD" plus digits alone: "renderD128" matches,
 * "renderD" and "renderD12a" do not.
 */
#include "src/window/gpu_render_node.hpp"

#include <string_view>
#include <system_error>

namespace korvella {

bool hasGpuRenderNode(const std::filesystem::path& folder) {
  constexpr std::string_view kPrefix = "renderD";
  std::error_code error;
  // The error-code overloads end the loop instead of throwing when the folder cannot be read.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (name.size() > kPrefix.size() && name.starts_with(kPrefix) &&
        name.find_first_not_of("0123456789", kPrefix.size()) == std::string::npos)
      return true;
  }
  return false;
}

}  // namespace korvella
