#include "core/files/file_removal.hpp"

#include "core/files/file_io.hpp"

namespace korvella::files {

void removeFileIfPresent(const std::filesystem::path& path) {
  if (!files::exists(path)) return;
  try {
    removeFile(path);
  } catch (...) {
    // Gone in the meantime (another program removed it): that is what was asked for.
    if (files::exists(path)) throw;
  }
}

}  // namespace korvella::files
