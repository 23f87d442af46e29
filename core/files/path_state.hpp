#pragma once
// What stands at a path of the data folder, in a form that tells one version of a file from
// another: the ignore marks compare it with what the system itself wrote, and the composition
// writer with what the database last matched. Synchronous; any thread.

#include <filesystem>
#include <string>
#include <string_view>

namespace korvella {

// "" when nothing stands there, "folder" for a folder, fileStateOf(bytes) for a readable file,
// "other" for anything else (a pipe, a file that cannot be read).
std::string pathStateOf(const std::filesystem::path& path);
// The state of a file holding these bytes: "file:" and their SHA-256 in hexadecimal.
std::string fileStateOf(std::string_view bytes);

}  // namespace korvella
