#include "core/resolution/placeholders.hpp"

#include "core/util/js_text.hpp"

#include <optional>

namespace korvella {
namespace {

// One bracket form: two opening characters, a group without the closing character, two closing
// characters. The position of the next closing character is remembered, so a scan stays linear.
class Form {
 public:
  Form(PlaceholderKind kind, char open, char close) : kind_(kind), open_(open), close_(close) {}

  std::optional<PlaceholderMatch> matchAt(std::string_view text, std::size_t i) {
    if (i + 1 >= text.size() || text[i] != open_ || text[i + 1] != open_) return std::nullopt;
    std::size_t j = nextClose(text, i + 2);
    if (j == std::string_view::npos || j == i + 2 || j + 1 >= text.size() || text[j + 1] != close_)
      return std::nullopt;
    std::string group(text.substr(i + 2, j - i - 2));
    return PlaceholderMatch{kind_, i, j + 2, group, trimJs(group)};
  }

 private:
  std::size_t nextClose(std::string_view text, std::size_t from) {
    if (!searched_ || (cached_ != std::string_view::npos && cached_ < from)) {
      cached_ = text.find(close_, from);
      searched_ = true;
    }
    return cached_;
  }

  PlaceholderKind kind_;
  char open_;
  char close_;
  bool searched_ = false;
  std::size_t cached_ = std::string_view::npos;
};

std::vector<PlaceholderMatch> scan(std::string_view text, bool resources, bool variables) {
  Form resource(PlaceholderKind::Resource, '{', '}');
  Form variable(PlaceholderKind::Variable, '[', ']');
  std::vector<PlaceholderMatch> matches;
  std::size_t i = 0;
  while (i < text.size()) {
    std::optional<PlaceholderMatch> match;
    if (resources) match = resource.matchAt(text, i);
    if (!match && variables) match = variable.matchAt(text, i);
    if (!match) {
      ++i;
      continue;
    }
    i = match->end;
    matches.push_back(std::move(*match));
  }
  return matches;
}

}  // namespace

std::vector<PlaceholderMatch> findResourcePlaceholders(std::string_view text) {
  return scan(text, true, false);
}

std::vector<PlaceholderMatch> findVariablePlaceholders(std::string_view text) {
  return scan(text, false, true);
}

std::vector<PlaceholderMatch> findPlaceholders(std::string_view text) { return scan(text, true, true); }

std::string replaceMatches(std::string_view text, const std::vector<PlaceholderMatch>& matches,
                           const std::vector<std::string>& replacements) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t i = 0; i < matches.size(); ++i) {
    out.append(text.substr(at, matches[i].begin - at));
    out.append(replacements.at(i));
    at = matches[i].end;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace korvella
