#include "core/files/data_folder.hpp"

#include "core/util/error.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace korvella {
namespace fs = std::filesystem;

const char* resourceKindText(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::Block: return "block";
    case ResourceKind::Tool: return "tool";
    case ResourceKind::ResponseFormat: return "response-format";
    case ResourceKind::Rag: return "rag";
    case ResourceKind::Composition: return "composition";
    case ResourceKind::Image: return "image";
    case ResourceKind::Csv: return "csv";
  }
  return "";
}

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

namespace {

std::string describeNameProblem(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name == "." || name == "..") return "the name is a folder reference";
  for (char c : name) {
    if (c == '/' || c == '\\') return "the name holds a path separator";
    if (c == '\0') return "the name holds a NUL character";
  }
  // Names that Windows reserves for devices, with or without an extension: files so named can
  // be neither created nor read there, and the data folder is meant to move between systems.
  std::string stem(name.substr(0, name.find('.')));
  std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return std::toupper(c); });
  static const char* reserved[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* r : reserved) {
    if (stem == r) return "the name is reserved by the file system";
  }
  if (stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '1' &&
      stem[3] <= '9') {
    return "the name is reserved by the file system";
  }
  return "";
}

}  // namespace

bool isSafeResourceName(std::string_view name) { return describeNameProblem(name).empty(); }

void checkResourceName(std::string_view name) {
  std::string problem = describeNameProblem(name);
  if (!problem.empty()) throw Error("Invalid name \"" + std::string(name) + "\": " + problem);
}

DataFolder::DataFolder(const fs::path& homeDir) : base_(homeDir / ".korvella") {}

fs::path DataFolder::getResourceDir(ResourceKind kind) const { return base_ / resourceFolderName(kind); }

bool DataFolder::isInside(const fs::path& path) const {
  std::error_code ec;
  fs::path resolvedBase = fs::weakly_canonical(base_, ec);
  if (ec) return false;
  fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return false;
  auto baseIt = resolvedBase.begin();
  auto it = resolved.begin();
  for (; baseIt != resolvedBase.end(); ++baseIt, ++it) {
    if (baseIt->empty()) continue;  // a trailing separator
    if (it == resolved.end() || *it != *baseIt) return false;
  }
  return true;
}

void DataFolder::checkInside(const fs::path& path) const {
  if (!isInside(path)) throw Error("Access outside the data folder is not allowed: " + path.string());
}

fs::path DataFolder::resourcePath(ResourceKind kind, std::string_view name, std::string_view extension) const {
  checkResourceName(name);
  fs::path path = getResourceDir(kind) / (std::string(name) + std::string(extension));
  checkInside(path);
  return path;
}

fs::path DataFolder::ragDocumentPath(std::string_view space, std::string_view document) const {
  checkResourceName(space);
  checkResourceName(std::string(document) + ".md");
  fs::path path = getResourceDir(ResourceKind::Rag) / std::string(space) / (std::string(document) + ".md");
  checkInside(path);
  return path;
}

void DataFolder::ensureDirectories() const {
  std::error_code ec;
  fs::path schemas = base_ / "schemas";
  fs::path responseFormats = getResourceDir(ResourceKind::ResponseFormat);
  if (fs::exists(schemas, ec) && !fs::exists(responseFormats, ec)) {
    fs::rename(schemas, responseFormats, ec);
    if (ec) throw Error("Could not rename \"" + schemas.string() + "\": " + ec.message());
  }
  for (const auto& dir : RESOURCE_DIRS) {
    fs::path folder = base_ / dir.folder;
    if (fs::exists(folder, ec)) continue;
    fs::create_directories(folder, ec);
    if (ec) throw Error("Could not create the folder \"" + folder.string() + "\": " + ec.message());
  }
}

}  // namespace korvella
