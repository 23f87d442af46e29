#pragma once
// RAG document files "rag/<space>/<document>.md": front matter with created and, when the
// document was chunked with a given size, chunk_size; the document's full text as body. Called
// on the core loop; synchronous.

#include "core/files/data_folder.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvella {

struct RagDocFile {
  std::string name;
  std::string content;
  std::string created;
  std::optional<std::int64_t> chunk_size;  // present only when the header gives a positive integer
};

struct RagDocFileData {
  std::string content;
  std::string created;
  std::optional<std::int64_t> chunk_size;  // written only when present and greater than 0
};

// name = the file name less ".md"; content = the body trimmed; created = the header's value or
// the current time; chunk_size when the header's value is a number greater than 0 with no
// fractional part (a quoted '500' is a text and is ignored). Throws Error when unreadable.
RagDocFile readRagDocFile(const std::filesystem::path& path);

// Writes into the space's folder, which must exist; returns the path. Both names are checked.
std::filesystem::path writeRagDocFile(const DataFolder& folder, std::string_view space, std::string_view name,
                                      const RagDocFileData& data);

// Removes the file when it exists; returns its path in any case.
std::filesystem::path deleteRagDocFile(const DataFolder& folder, std::string_view space,
                                       std::string_view name);

// The file names in the space's folder that are files and end in ".md" (case-sensitive), in
// the order the file system lists them; empty when the folder does not exist.
std::vector<std::string> listRagDocFiles(const DataFolder& folder, std::string_view space);

}  // namespace korvella
