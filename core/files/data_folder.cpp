/*
 * Maps resource kinds and names to paths under one base folder and refuses paths that resolve
 * outside it. The path builders check the name, join it to the kind's folder and check the result;
 * the file functions check again, since they also take paths built elsewhere. These checks end in
 * insideProblem, which returns the reason as text, so that isInside can answer without throwing
 * while the check functions throw it. A copy from resolvedOnce takes a shorter way through
 * resolvedPath with a cache of resolved folders.
 */
#include "core/files/data_folder.hpp"

#include "core/files/file_io.hpp"
#include "core/util/error.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace korvella {
namespace fs = std::filesystem;

const char* resourceKindText(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::Block:
      return "block";
    case ResourceKind::Tool:
      return "tool";
    case ResourceKind::ResponseFormat:
      return "response-format";
    case ResourceKind::Rag:
      return "rag";
    case ResourceKind::Composition:
      return "composition";
    case ResourceKind::Image:
      return "image";
    case ResourceKind::Csv:
      return "csv";
  }
  return "";
}

// Goes through RESOURCE_DIRS, so a kind missing from that table cannot be parsed even if
// resourceKindText knows it.
std::optional<ResourceKind> parseResourceKind(std::string_view text) {
  for (const auto& dir : RESOURCE_DIRS) {
    if (text == resourceKindText(dir.kind)) return dir.kind;
  }
  return std::nullopt;
}

const char* resourceFolderName(ResourceKind kind) {
  for (const auto& dir : RESOURCE_DIRS) {
    if (dir.kind == kind) return dir.folder;
  }
  return "";
}

std::string fileNameToResourceName(const std::string& fileName, const std::string& extension) {
  // The size test comes first because the subtraction is unsigned and would wrap for a name
  // shorter than the extension. For "notes.md" and ".md", 8 - 3 = 5 leaves "notes".
  if (fileName.size() >= extension.size() &&
      fileName.compare(fileName.size() - extension.size(), extension.size(), extension) == 0) {
    return fileName.substr(0, fileName.size() - extension.size());
  }
  return fileName;
}

std::string normalizePath(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string fileNameOf(const std::string& path) {
  std::string normalized = normalizePath(path);
  auto slash = normalized.rfind('/');
  return slash == std::string::npos ? normalized : normalized.substr(slash + 1);
}

namespace {

// The part of path that exists, resolved, followed by the rest as written; ".." and symbolic
// links are resolved wherever they can be.
fs::path resolvePath(const fs::path& path, std::error_code& ec) {
  return fs::weakly_canonical(fs::absolute(path, ec), ec);
}

// Compares whole path components, not characters, so "/home/.korvella2" does not count as lying in
// "/home/.korvella".
bool startsWithPath(const fs::path& path, const fs::path& prefix) {
  auto it = path.begin();
  for (auto prefixIt = prefix.begin(); prefixIt != prefix.end(); ++prefixIt) {
    if (prefixIt->empty()) continue;  // a trailing separator
    if (it == path.end() || *it != *prefixIt) return false;
    ++it;
  }
  return true;
}

}  // namespace

DataFolder::DataFolder(const fs::path& homeDir) : base_(fs::absolute(homeDir) / ".korvella") {}

DataFolder DataFolder::resolvedOnce() const {
  DataFolder copy(*this);
  std::error_code ec;
  fs::path base = resolvePath(base_, ec);
  // When the base cannot be resolved, the copy stays without a cache and behaves like the
  // original: its checks resolve in full and report the error themselves.
  if (!ec) copy.resolved_ = std::make_shared<Resolved>(Resolved{std::move(base), {}});
  return copy;
}

fs::path DataFolder::resolvedPath(const fs::path& path, bool mayBeLink, std::error_code& ec) const {
  if (!resolved_) return resolvePath(path, ec);
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return {};
  fs::path name = absolute.filename();
  // A trailing separator, "." or ".." has no name that could simply be appended to the resolved
  // parent, so it needs full resolution.
  if (name.empty() || name == "." || name == "..") return resolvePath(path, ec);
  if (mayBeLink) {
    struct stat status {};
    bool missing = ::lstat(absolute.c_str(), &status) != 0;
    // A missing entry (ENOENT) cannot be a link, so the short way still holds for a file about to
    // be created. Other lstat failures leave the question open and take the full way.
    if ((missing && errno != ENOENT) || (!missing && S_ISLNK(status.st_mode))) return resolvePath(path, ec);
  }
  // Neither a link nor a step up: the resolved folder it lies in, followed by its name.
  fs::path parent = absolute.parent_path();
  // The map sits behind a shared pointer, so this const method can fill it, and copies of a
  // resolved copy share it. Checking 1,000 files of one folder resolves that folder once.
  auto known = resolved_->folders.find(parent);
  if (known == resolved_->folders.end()) {
    fs::path folder = resolvePath(parent, ec);
    if (ec) return {};
    known = resolved_->folders.emplace(parent, std::move(folder)).first;
  }
  return known->second / name;
}

std::string DataFolder::insideProblem(const fs::path& path, bool mayBeLink) const {
  std::error_code ec;
  // Both sides are compared in resolved form; otherwise a home folder reached through a link would
  // make its own contents look like they lie outside.
  fs::path resolvedBase = resolved_ ? resolved_->base : resolvePath(base_, ec);
  if (ec) return "Could not resolve the data folder \"" + base_.string() + "\": " + files::systemReason(ec);
  fs::path resolved = resolvedPath(path, mayBeLink, ec);
  if (ec) return "Could not resolve the path \"" + path.string() + "\": " + files::systemReason(ec);
  if (!startsWithPath(resolved, resolvedBase)) {
    return "Access outside the data folder is not allowed: \"" + path.string() + "\"";
  }
  return "";
}

bool DataFolder::isInside(const fs::path& path) const { return insideProblem(path).empty(); }

void DataFolder::checkInside(const fs::path& path) const {
  std::string problem = insideProblem(path);
  if (!problem.empty()) throw Error(problem);
}

void DataFolder::checkListedInside(const fs::path& path, bool mayBeLink) const {
  std::string problem = insideProblem(path, mayBeLink);
  if (!problem.empty()) throw Error(problem);
}

fs::path DataFolder::getResourceDir(ResourceKind kind) const {
  fs::path dir = base_ / resourceFolderName(kind);
  checkInside(dir);
  return dir;
}

fs::path DataFolder::resourcePath(ResourceKind kind, std::string_view name,
                                  std::string_view extension) const {
  // The name is checked before it is joined, so that a "/" or ".." never becomes part of a path.
  checkResourceName(name);
  checkNameLength(name, extension);
  fs::path path = getResourceDir(kind) / (std::string(name) + std::string(extension));
  // The folder has passed already, but the entry itself may be a link that leads out.
  checkInside(path);
  return path;
}

fs::path DataFolder::ragSpacePath(std::string_view space) const {
  checkResourceName(space);
  checkNameLength(space, "");
  fs::path path = getResourceDir(ResourceKind::Rag) / std::string(space);
  checkInside(path);
  return path;
}

fs::path DataFolder::ragDocumentPath(std::string_view space, std::string_view document) const {
  // The document's name is checked here, the space's name in ragSpacePath.
  checkResourceName(document);
  checkNameLength(document, ".md");
  fs::path path = ragSpacePath(space) / (std::string(document) + ".md");
  checkInside(path);
  return path;
}

std::string DataFolder::readText(const fs::path& path) const {
  checkInside(path);
  return files::readTextFile(path);
}

std::string DataFolder::readBytes(const fs::path& path) const {
  checkInside(path);
  return files::readBinaryFile(path);
}

void DataFolder::writeFile(const fs::path& path, std::string_view bytes) const {
  checkInside(path);
  // The bytes are staged in the temporary folder before the rename, so that folder must lie inside
  // as well.
  checkInside(tempDir());
  files::writeFileAtomic(path, bytes, tempDir());
}

bool DataFolder::removeFileIfExists(const fs::path& path) const {
  checkInside(path);
  // Does not follow links, so a dangling link counts as present, and removeFile unlinks the link
  // rather than its target.
  if (!files::exists(path)) return false;
  files::removeFile(path);
  return true;
}

void DataFolder::ensureDirectories() const {
  std::error_code ec;
  fs::path schemas = base_ / "schemas";
  fs::path responseFormats = base_ / resourceFolderName(ResourceKind::ResponseFormat);
  // "schemas" is where response formats lived before they had their own name.
  // A "schemas" link to somewhere outside is left alone: the core touches nothing out there.
  if (files::isDirectory(schemas) && !files::exists(responseFormats) && isInside(schemas)) {
    // Must come before the loop below: once that has created "response-formats", the condition
    // fails and the old folder would stay unmoved.
    fs::rename(schemas, responseFormats, ec);
    if (ec) throw Error("Could not rename \"" + schemas.string() + "\": " + files::systemReason(ec, true));
  }
  for (const auto& dir : RESOURCE_DIRS) {
    fs::path folder = base_ / dir.folder;
    // Whatever already has the name is left as it is, a link included.
    if (files::exists(folder)) continue;
    fs::create_directories(folder, ec);
    if (ec)
      throw Error("Could not create the folder \"" + folder.string() +
                  "\": " + files::systemReason(ec, true));
  }
}

std::size_t DataFolder::removeLeftoverTempFiles() const {
  std::error_code ec;
  fs::path temp = tempDir();
  // Looks at the entry itself, so a linked temporary folder, like a missing one, gives 0.
  if (!fs::is_directory(fs::symlink_status(temp, ec))) return 0;
  // Paths are gathered first and removed afterwards, so the folder does not change while it is
  // being iterated.
  std::vector<fs::path> leftovers;
  fs::directory_iterator it(temp, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code entryError;
    if (!fs::is_directory(it->symlink_status(entryError))) leftovers.push_back(it->path());
  }
  std::size_t removed = 0;
  // A file that cannot be removed is skipped and not counted; it does not stop the others.
  for (const auto& path : leftovers) removed += ::unlink(path.c_str()) == 0 ? 1 : 0;
  return removed;
}

}  // namespace korvella
