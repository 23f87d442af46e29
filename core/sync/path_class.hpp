#pragma once
// Which resource an absolute path reported by the file watcher stands for. The classification
// reads the path alone, never the disk: a removed path classifies like a present one.

#include "core/files/data_folder.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace korvella {

struct PathClass {
  ResourceKind type;
  std::string name;                      // images: the whole file name
  std::optional<std::string> spaceName;  // set only for a RAG document
};

// Nothing for the data folder itself, paths outside it, deeper paths and other file endings.
// Both paths are compared with every "\" as "/".
std::optional<PathClass> classifyPath(const DataFolder& folder, std::string_view path);

}  // namespace korvella
