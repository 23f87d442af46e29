/*
 * Sums up what stands at a path as a short text, so that two snapshots can be compared for
 * equality.
 */
#include "core/files/path_state.hpp"

#include "core/files/file_io.hpp"
#include "core/files/image_file.hpp"

#include <exception>
#include <system_error>

namespace korvella {
namespace fs = std::filesystem;

std::string fileStateOf(std::string_view bytes) { return "file:" + computeImageHash(bytes); }

std::string pathStateOf(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  // A link to nothing gives this state too, because status follows links.
  if (status.type() == fs::file_type::not_found) return "";
  if (fs::is_directory(status)) return "folder";
  if (!fs::is_regular_file(status)) return "other";
  try {
    return fileStateOf(files::readBinaryFile(path));
  } catch (const std::exception&) {
    return "other";
  }
}

}  // namespace korvella
