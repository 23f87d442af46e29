#pragma once
// The placeholder syntax of message text: "{{name}}" names a resource (block, response format,
// RAG space, CSV table), "[[name]]" a variable of the composition. The page holds the same
// patterns for its chips; tests/cases/placeholders.json is the table both sides are tested on.
//
// The scanners behave exactly as the JavaScript patterns below used with matchAll: matches are
// found from left to right and never overlap; the group is one or more characters other than
// the closing bracket, line breaks included. They run in linear time (a text of many "{{" and
// no "}" does not rescan), which the regular-expression libraries of C++ do not promise.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvella {

// The deepest nesting level at which a resource placeholder is still resolved: the top-level
// text is level 0, the content of a block met at level n is level n + 1.
inline constexpr int MAX_DEPTH = 3;

// The patterns as JavaScript regular-expression sources (all used with the "g" flag).
inline constexpr std::string_view RESOURCE_REGEX = R"(\{\{([^}]+)\}\})";
inline constexpr std::string_view VARIABLE_REGEX = R"(\[\[([^\]]+)\]\])";
inline constexpr std::string_view PLACEHOLDER_REGEX = R"(\{\{([^}]+)\}\}|\[\[([^\]]+)\]\])";

enum class PlaceholderKind { Resource, Variable };

struct PlaceholderMatch {
  PlaceholderKind kind;
  std::size_t begin = 0;  // byte offset of the opening bracket pair
  std::size_t end = 0;    // byte offset just past the closing pair
  std::string group;      // the text between the brackets, as written
  std::string name;       // the group trimmed as String.prototype.trim does
};

// Where one match stands: the opening pair at begin, the closing pair ending just before end.
struct PlaceholderSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  // The text between the brackets, as written.
  std::string_view groupIn(std::string_view text) const { return text.substr(begin + 2, end - begin - 4); }
};

// The matches of one form handed over one at a time, in order, without building a list: a text
// of millions of placeholders must not take a record (and two texts) per match.
void forEachPlaceholder(std::string_view text, PlaceholderKind kind,
                        const std::function<void(const PlaceholderSpan&)>& visit);

// Matches of RESOURCE_REGEX, VARIABLE_REGEX or PLACEHOLDER_REGEX, in order.
std::vector<PlaceholderMatch> findResourcePlaceholders(std::string_view text);
std::vector<PlaceholderMatch> findVariablePlaceholders(std::string_view text);
std::vector<PlaceholderMatch> findPlaceholders(std::string_view text);

// text with each match replaced by the text at the same index of replacements.
std::string replaceMatches(std::string_view text, const std::vector<PlaceholderMatch>& matches,
                           const std::vector<std::string>& replacements);

}  // namespace korvella
