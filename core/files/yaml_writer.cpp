/*
 * Renders a Json value as block-style YAML by recursion: writeValue picks the form, and
 * writeMapping and writeSequence call it for their members one level deeper. A nested block that
 * has to start on its own line begins with a line break, and the caller looks at that first
 * character to decide whether a blank follows its mark. The compact flag leaves the break out
 * where the first member stays on the current line, as in "- a: 1".
 */
#include "core/files/yaml_writer.hpp"

#include "core/files/yaml_text_style.hpp"
#include "core/util/js_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace korvella {
namespace {

// Equals the width of "- " and "? ", so later members of a compact block line up with its first.
// yaml_text_style.cpp has its own copy and a fixed "2" in its block header; these must change
// together.
constexpr int kIndentPerLevel = 2;
// Keys longer than this are written as explicit "? key" entries, since YAML allows implicit
// keys of at most 1024 characters.
constexpr std::size_t kMaxImplicitKeyLength = 1024;

std::string nextLine(int level) {
  return "\n" + std::string(static_cast<std::size_t>(kIndentPerLevel * level), ' ');
}

std::string writeNumber(double value) {
  if (std::isnan(value)) return ".nan";
  if (std::isinf(value)) return value > 0 ? ".inf" : "-.inf";
  // "-0" would read back as the integer 0 and lose its sign.
  if (value == 0 && std::signbit(value)) return "-0.0";
  std::string text = formatJsNumber(value);
  if (std::trunc(value) == value) return text;
  // "5e-100" needs a point to read as a float in YAML 1.1: "5.e-100".
  std::size_t e = text.find('e');
  if (e != std::string::npos && text.find('.') == std::string::npos) text.insert(e, ".");
  return text;
}

std::string writeValue(const Json& value, int level, bool compact);

std::string writeMapping(const Json& object, int level, bool compact) {
  std::string out;
  bool first = true;
  for (const auto* member : jsOrderedMembers(object)) {
    if (!compact || !first) out += nextLine(level);
    first = false;
    std::string key = yaml::writeText(member->first, level + 1, true);
    // Measured on the key as written, with its quotes and escapes.
    bool explicitKey = utf16Length(key) > kMaxImplicitKeyLength;
    if (explicitKey)
      out += "? " + key + nextLine(level);
    else
      out += key;
    std::string dump = writeValue(member->second, level + 1, explicitKey);
    // A written value is never empty, as an empty text comes as "''", so front() has a character
    // to look at.
    out += dump.front() == '\n' ? ":" : ": ";
    out += dump;
  }
  return out;
}

std::string writeSequence(const Json& list, int level, bool compact) {
  std::string out;
  bool first = true;
  for (const auto& item : list) {
    if (!compact || !first) out += nextLine(level);
    first = false;
    std::string dump = writeValue(item, level + 1, true);
    out += dump.front() == '\n' ? "-" : "- ";
    out += dump;
  }
  return out;
}

std::string writeValue(const Json& value, int level, bool compact) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return writeNumber(value.get<double>());
    case Json::value_t::string:
      return yaml::writeText(value.get_ref<const std::string&>(), level, false);
    case Json::value_t::object:
      return value.empty() ? "{}" : writeMapping(value, level, compact);
    case Json::value_t::array:
      return value.empty() ? "[]" : writeSequence(value, level, compact);
    default:
      return "null";
  }
}

}  // namespace

std::string dumpYaml(const Json& value) { return writeValue(value, 0, true) + "\n"; }

}  // namespace korvella
