#pragma once
// Removal for the deleters that must not fail on a file that is already gone.

#include <filesystem>

namespace korvella::files {

// Removes the file when it exists. Throws Error only when it exists and cannot be removed.
void removeFileIfPresent(const std::filesystem::path& path);

}  // namespace korvella::files
