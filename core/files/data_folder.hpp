#pragma once
// The data folder "~/.korvella": its kind folders, how resource names become paths, and the
// checks that keep every path the core touches inside it. A name that could leave its folder
// ("/", "\", a ".." segment, NUL, empty) or that is too long for one file name is refused before
// any file is touched (what else a new resource's name may not hold is in resource_names.hpp),
// and every path is checked once ".." and symbolic links are resolved, so a kind folder that
// links to somewhere outside the data folder is refused too.
//
// A DataFolder holds no mutable state; it may be used from any thread, though the core uses it
// on its loop only.

#include "core/files/resource_names.hpp"

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvella {

enum class ResourceKind { Block, Tool, ResponseFormat, Rag, Composition, Image, Csv };

// The kind's text ("block", "tool", "response-format", "rag", "composition", "image", "csv").
const char* resourceKindText(ResourceKind kind);
std::optional<ResourceKind> parseResourceKind(std::string_view text);

struct ResourceDir {
  ResourceKind kind;
  const char* folder;
};
// In the order ensureDirectories creates them.
inline constexpr std::array<ResourceDir, 7> RESOURCE_DIRS{{
    {ResourceKind::Block, "blocks"},
    {ResourceKind::Tool, "tools"},
    {ResourceKind::ResponseFormat, "response-formats"},
    {ResourceKind::Rag, "rag"},
    {ResourceKind::Composition, "compositions"},
    {ResourceKind::Image, "images"},
    {ResourceKind::Csv, "csvs"},
}};
const char* resourceFolderName(ResourceKind kind);

// Removes extension when fileName ends with it exactly (case-sensitive).
std::string fileNameToResourceName(const std::string& fileName, const std::string& extension);
// Every "\" becomes "/".
std::string normalizePath(std::string path);
// The last "/"-separated piece of the normalised path.
std::string fileNameOf(const std::string& path);

class DataFolder {
 public:
  // The data folder is homeDir/.korvella; the path is fixed for the object's life.
  explicit DataFolder(const std::filesystem::path& homeDir);

  const std::filesystem::path& getBasePath() const { return base_; }

  // A copy for one scan on one thread: the data folder and each folder holding the paths checked
  // are resolved once, and a path is resolved again only where it is a symbolic link itself. The
  // checks give what those of this object give while the folders stay as they are.
  DataFolder resolvedOnce() const;
  // The kind's folder. Throws Error when it resolves outside the data folder (a symbolic link).
  std::filesystem::path getResourceDir(ResourceKind kind) const;
  // Where writes stage their temporary files (no watcher rule classifies it).
  std::filesystem::path tempDir() const { return base_ / ".tmp"; }

  // kind folder / (name + extension), after checking the name and that the result stays inside
  // the data folder once symbolic links are resolved.
  std::filesystem::path resourcePath(ResourceKind kind, std::string_view name,
                                     std::string_view extension) const;
  // rag / space, with the name checked.
  std::filesystem::path ragSpacePath(std::string_view space) const;
  // rag / space / (document + ".md"), with both names checked.
  std::filesystem::path ragDocumentPath(std::string_view space, std::string_view document) const;

  // Throws Error unless path lies inside the data folder (the folder itself included) once ".."
  // and symbolic links are resolved.
  void checkInside(const std::filesystem::path& path) const;
  bool isInside(const std::filesystem::path& path) const;
  // checkInside for an entry just listed (files::DirEntry), whose listing said whether it may be a
  // symbolic link: one that is not is not asked again.
  void checkListedInside(const std::filesystem::path& path, bool mayBeLink) const;

  // File access with the inside check first; see file_io.hpp for the rules of each.
  std::string readText(const std::filesystem::path& path) const;
  std::string readBytes(const std::filesystem::path& path) const;
  void writeFile(const std::filesystem::path& path, std::string_view bytes) const;
  // Removes the file when it exists; true when something was removed.
  bool removeFileIfExists(const std::filesystem::path& path) const;

  // Moves an old "schemas" folder to "response-formats", then creates every missing kind folder.
  void ensureDirectories() const;

  // Removes what interrupted writes left in tempDir() (files and links, not folders; a linked
  // tempDir is left alone) and gives how many went. Only safe before anything writes: the core
  // calls it once, when it first takes up the data folder.
  std::size_t removeLeftoverTempFiles() const;

 private:
  // Empty when path is inside, otherwise the reason it is refused.
  std::string insideProblem(const std::filesystem::path& path, bool mayBeLink = true) const;

  std::filesystem::path resolvedPath(const std::filesystem::path& path, bool mayBeLink,
                                     std::error_code& ec) const;

  std::filesystem::path base_;
  // Set in the copies of resolvedOnce.
  struct Resolved {
    std::filesystem::path base;
    std::map<std::filesystem::path, std::filesystem::path> folders;
  };
  std::shared_ptr<Resolved> resolved_;
};

}  // namespace korvella
