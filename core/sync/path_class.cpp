/*
 * Turns an absolute path into a resource kind and name by its shape below the data folder.
 * classifyPath cuts off the base, splitSegments divides the rest at each "/", and classifySegments
 * matches the number of parts, the folder and the file ending. A shape that matches no rule gives
 * an empty result, not an error.
 */
#include "core/sync/path_class.hpp"

#include <vector>

namespace korvella {
namespace {

// Keeps empty parts, so "blocks//a.md" gives "blocks", "" and "a.md", and the caller can reject
// it. At least one part comes back, which makes segments[0] valid.
std::vector<std::string> splitSegments(const std::string& rest) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = rest.find('/', start);
    segments.push_back(rest.substr(start, slash - start));
    if (slash == std::string::npos) return segments;
    start = slash + 1;
  }
}

bool endsWith(const std::string& text, std::string_view ending) {
  return text.size() >= ending.size() &&
         text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

struct FlatRule {
  const char* folder;
  const char* ending;
  ResourceKind kind;
};

constexpr FlatRule kFlatRules[] = {
    {"blocks", ".md", ResourceKind::Block},
    {"tools", ".json", ResourceKind::Tool},
    {"response-formats", ".json", ResourceKind::ResponseFormat},
    {"csvs", ".csv", ResourceKind::Csv},
    {"compositions", ".md", ResourceKind::Composition},
};

std::optional<PathClass> classifySegments(const std::vector<std::string>& segments) {
  for (const auto& segment : segments) {
    if (segment.empty()) return std::nullopt;  // "blocks//a.md", a trailing "/"
  }
  const std::string& first = segments[0];
  if (segments.size() == 3 && first == "rag" && endsWith(segments[2], ".md")) {
    return PathClass{ResourceKind::Rag, fileNameToResourceName(segments[2], ".md"), segments[1]};
  }
  if (segments.size() != 2) return std::nullopt;
  for (const auto& rule : kFlatRules) {
    if (first == rule.folder && endsWith(segments[1], rule.ending)) {
      return PathClass{rule.kind, fileNameToResourceName(segments[1], rule.ending), std::nullopt};
    }
  }
  // Reached with two parts, so this is the space itself; its name is kept whole, as no ending is
  // tested.
  if (first == "rag") return PathClass{ResourceKind::Rag, segments[1], std::nullopt};
  if (first == "images") return PathClass{ResourceKind::Image, segments[1], std::nullopt};
  return std::nullopt;
}

}  // namespace

std::optional<PathClass> classifyPath(const DataFolder& folder, std::string_view path) {
  std::string base = normalizePath(folder.getBasePath().string());
  std::string normalized = normalizePath(std::string(path));
  // The base must be followed by its separator: "~/.korvella-old/..." is outside.
  if (normalized.size() <= base.size() + 1 || normalized.compare(0, base.size(), base) != 0 ||
      normalized[base.size()] != '/') {
    return std::nullopt;
  }
  // With base "/d/k" (4 characters), "/d/k/blocks/a.md" is cut at 5, leaving "blocks/a.md".
  return classifySegments(splitSegments(normalized.substr(base.size() + 1)));
}

}  // namespace korvella
