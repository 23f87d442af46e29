#pragma once
// Block files "blocks/<name>.md": front matter with the keys created and updated, the block's
// content as body. Called by the scan, the reconciliation and the block services on the core
// loop; the calls are synchronous (small local files).

#include "core/files/data_folder.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace korvella {

struct BlockFile {
  std::string name;
  std::string content;
  std::string created;
  std::string updated;
};

struct BlockFileData {
  std::string content;
  std::string created;
  std::string updated;
};

// name = the file name less ".md"; content = the body trimmed; created and updated = the
// header's values, or the current time when missing or empty. Throws Error when the file
// cannot be read or its header is invalid.
BlockFile readBlockFile(const std::filesystem::path& path);

// Writes the file (overwriting) and returns its path; the name is checked first.
std::filesystem::path writeBlockFile(const DataFolder& folder, std::string_view name,
                                     const BlockFileData& data);

// Removes the file when it exists; returns its path in any case.
std::filesystem::path deleteBlockFile(const DataFolder& folder, std::string_view name);

}  // namespace korvella
