#pragma once
// What the opener may hand to the system's default handler: http, https, mailto and tel URLs,
// and paths strictly below the data folder (not the folder itself), judged after ".." and
// symbolic links are resolved.

#include "core/files/data_folder.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace korvella {

// Throws Error (the refusal text) unless url may be opened.
void checkOpenableUrl(std::string_view url);

// Throws Error unless path lies strictly below the data folder; gives the resolved path.
std::filesystem::path checkOpenablePath(std::string_view path, const DataFolder& dataFolder);

}  // namespace korvella
