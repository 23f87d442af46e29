#include "core/files/rag_space_dir.hpp"

#include "core/files/file_io.hpp"
#include "core/util/error.hpp"

#include <system_error>

namespace korvella {
namespace fs = std::filesystem;

std::vector<std::string> listRagSpaceDirs(const DataFolder& folder) {
  fs::path rag = folder.getResourceDir(ResourceKind::Rag);
  if (!files::exists(rag)) return {};
  std::vector<std::string> names;
  for (const auto& entry : files::listDirectory(rag)) {
    if (entry.isDirectory) names.push_back(entry.name);
  }
  return names;
}

fs::path createRagSpaceDir(const DataFolder& folder, std::string_view name) {
  fs::path path = folder.ragSpacePath(name);
  if (files::isDirectory(path)) return path;
  if (files::exists(path)) {
    throw Error(
        files::describeFailure("Creating a folder", path, "something that is not a folder is in the way"));
  }
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) throw Error(files::describeFailure("Creating a folder", path, files::systemReason(ec, true)));
  return path;
}

fs::path deleteRagSpaceDir(const DataFolder& folder, std::string_view name) {
  fs::path path = folder.ragSpacePath(name);
  if (!files::exists(path)) return path;
  // remove_all removes links inside the folder as links; it never follows them out.
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) throw Error(files::describeFailure("Removing a folder", path, files::systemReason(ec)));
  return path;
}

}  // namespace korvella
