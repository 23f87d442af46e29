#pragma once
// RAG space folders "rag/<space>": one folder per space; the documents inside are written by
// the RAG document file functions.

#include "core/files/data_folder.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvella {

// Names of the folders directly in "rag", in listing order; empty when "rag" does not exist.
// Files there are ignored. Throws Error when the folder cannot be listed.
std::vector<std::string> listRagSpaceDirs(const DataFolder& folder);
// Creates the space folder (and "rag" when missing) unless it exists; returns its path. Throws
// Error when the name is refused or something that is not a folder stands there.
std::filesystem::path createRagSpaceDir(const DataFolder& folder, std::string_view name);
// Removes the space folder with everything in it when it exists; returns its path either way.
std::filesystem::path deleteRagSpaceDir(const DataFolder& folder, std::string_view name);

}  // namespace korvella
