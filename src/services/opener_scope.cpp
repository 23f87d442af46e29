#include "src/services/opener_scope.hpp"

#include "core/util/error.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace korvella {

namespace fs = std::filesystem;

namespace {

// The scheme as RFC 3986 defines it (a letter, then letters, digits, "+", "-", "."), lower-cased;
// empty when url does not start with one followed by ":".
std::string schemeOf(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == 0 || colon == std::string_view::npos || !std::isalpha(static_cast<unsigned char>(url[0])))
    return "";
  std::string scheme;
  for (char c : url.substr(0, colon)) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return "";
    scheme += static_cast<char>(std::tolower(u));
  }
  return scheme;
}

bool hasAuthority(std::string_view url, size_t schemeLength) {
  std::string_view rest = url.substr(schemeLength + 1);
  return rest.size() > 2 && rest.substr(0, 2) == "//" && rest[2] != '/';
}

// Resolved, with no trailing separator, so that "/a/b/" and "/a/b" compare equal.
fs::path resolvedPath(const fs::path& path, std::error_code& ec) {
  fs::path resolved = fs::weakly_canonical(path, ec).lexically_normal();
  if (!resolved.has_filename() && resolved.has_parent_path()) resolved = resolved.parent_path();
  return resolved;
}

}  // namespace

void checkOpenableUrl(std::string_view url) {
  static constexpr std::array<const char*, 4> allowed{"http", "https", "mailto", "tel"};
  std::string refusal = "Not allowed to open the URL \"" + std::string(url) + "\"";
  // Spaces and control characters are no part of a URL; a handler might split on them.
  bool clean = std::none_of(url.begin(), url.end(),
                            [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
  std::string scheme = schemeOf(url);
  if (!clean || std::find(allowed.begin(), allowed.end(), scheme) == allowed.end()) {
    throw Error(refusal + ": only http, https, mailto and tel URLs can be opened");
  }
  if ((scheme == "http" || scheme == "https") && !hasAuthority(url, scheme.size())) {
    throw Error(refusal + ": the URL has no host");
  }
}

fs::path checkOpenablePath(std::string_view path, const DataFolder& dataFolder) {
  fs::path requested(path);
  std::string shown;
  for (char c : path) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  std::string refusal = "Not allowed to open the path \"" + shown + "\"";
  // The system's calls end the path at a NUL: what they opened would not be what was checked.
  if (path.find('\0') != std::string_view::npos) throw Error(refusal + ": the path holds a NUL character");
  if (path.empty() || !requested.is_absolute()) throw Error(refusal + ": the path must be absolute");
  std::error_code ec;
  fs::path resolved = resolvedPath(requested, ec);
  fs::path base = resolvedPath(dataFolder.getBasePath(), ec);
  if (ec || !dataFolder.isInside(requested) || resolved == base) {
    throw Error(refusal + ": only folders and files inside " + dataFolder.getBasePath().string() +
                " can be opened");
  }
  return resolved;
}

}  // namespace korvella
