/*
 * Finds the {{...}} and [[...]] placeholders in a text and puts replacements in their place. All
 * finders go through scan, which walks the text once from left to right and reports each match as
 * a span; matchesOf turns the spans into matches with group and trimmed name. replaceMatches
 * relies on the order scan produces: ascending and without overlap.
 */
#include "core/resolution/placeholders.hpp"

#include "core/util/js_text.hpp"

namespace korvella {
namespace {

// One bracket form: two opening characters, a group without the closing character, two closing
// characters. The position of the next closing character is remembered, so a scan stays linear.
class Form {
 public:
  Form(char open, char close) : open_(open), close_(close) {}

  char open() const { return open_; }

  // The end of the match that starts at i, or npos.
  std::size_t matchAt(std::string_view text, std::size_t i) {
    if (i + 1 >= text.size() || text[i] != open_ || text[i + 1] != open_) return std::string_view::npos;
    std::size_t j = nextClose(text, i + 2);
    // No match when there is no closing character, when the group is empty as in "{{}}", or when
    // the first closing character stands alone as in "{{a}b}}". Opening characters may be part of
    // the group: "{{a {{b}}" is one match from 0 to 9 with the group "a {{b".
    if (j == std::string_view::npos || j == i + 2 || j + 1 >= text.size() || text[j + 1] != close_)
      return std::string_view::npos;
    return j + 2;
  }

 private:
  std::size_t nextClose(std::string_view text, std::size_t from) {
    // The remembered position holds only while from never moves backwards within one text, so a
    // Form serves a single scan. Once nothing is found, npos stays valid for the rest of the text
    // and no further search is made.
    if (!searched_ || (cached_ != std::string_view::npos && cached_ < from)) {
      cached_ = text.find(close_, from);
      searched_ = true;
    }
    return cached_;
  }

  char open_;
  char close_;
  bool searched_ = false;
  std::size_t cached_ = std::string_view::npos;
};

// A match can only start at an opening character, so the scan jumps from one to the next.
template <typename Visit>
void scan(std::string_view text, bool resources, bool variables, Visit&& visit) {
  Form resource('{', '}');
  Form variable('[', ']');
  auto nextOpening = [&](std::size_t from) {
    if (resources && variables) return text.find_first_of("{[", from);
    return text.find(resources ? '{' : '[', from);
  };
  std::size_t i = nextOpening(0);
  while (i != std::string_view::npos) {
    std::size_t end = std::string_view::npos;
    PlaceholderKind kind = PlaceholderKind::Resource;
    if (resources) end = resource.matchAt(text, i);
    if (end == std::string_view::npos && variables) {
      end = variable.matchAt(text, i);
      kind = PlaceholderKind::Variable;
    }
    if (end == std::string_view::npos) {
      // Moves on by one character only, since a match may start right after a failed opening: in
      // "{[[a]]" position 0 fails and position 1 matches as a variable.
      i = nextOpening(i + 1);
      continue;
    }
    visit(kind, PlaceholderSpan{i, end});
    // Going on from the end keeps matches apart. With both kinds wanted, "{{a [[b]] c}}" gives one
    // resource match, and the variable form inside it is not reported.
    i = nextOpening(end);
  }
}

std::vector<PlaceholderMatch> matchesOf(std::string_view text, bool resources, bool variables) {
  std::vector<PlaceholderMatch> matches;
  scan(text, resources, variables, [&](PlaceholderKind kind, const PlaceholderSpan& span) {
    std::string group(span.groupIn(text));
    // A group of white space alone, as in "{{ }}", still matches and gets an empty name.
    std::string name = trimJs(group);
    matches.push_back(PlaceholderMatch{kind, span.begin, span.end, std::move(group), std::move(name)});
  });
  return matches;
}

}  // namespace

void forEachPlaceholder(std::string_view text, PlaceholderKind kind,
                        const std::function<void(const PlaceholderSpan&)>& visit) {
  const bool resources = kind == PlaceholderKind::Resource;
  scan(text, resources, !resources, [&](PlaceholderKind, const PlaceholderSpan& span) { visit(span); });
}

std::vector<PlaceholderMatch> findResourcePlaceholders(std::string_view text) {
  return matchesOf(text, true, false);
}

std::vector<PlaceholderMatch> findVariablePlaceholders(std::string_view text) {
  return matchesOf(text, false, true);
}

std::vector<PlaceholderMatch> findPlaceholders(std::string_view text) { return matchesOf(text, true, true); }

// The matches must come from this same text, in ascending order, with one replacement each; at
// throws when a replacement is missing. Inserted text is not scanned again. For "x{{a}}y" with the
// match 1 to 6 and the replacement "1", it appends "x", "1" and then the rest from 6, giving
// "x1y".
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
