#include "core/files/simple_header.hpp"

#include "core/files/yaml_text_style.hpp"

#include <cstdlib>
#include <string>
#include <vector>

namespace korvella {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "0", "-12", "1.5", "-0.25": at most 15 digits, no leading zero, no exponent.
std::optional<Json> numberOf(std::string_view text) {
  std::size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  std::size_t intStart = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  std::size_t intDigits = i - intStart;
  if (intDigits == 0 || (intDigits > 1 && text[intStart] == '0')) return std::nullopt;
  std::size_t fracDigits = 0;
  bool isFloat = i < text.size() && text[i] == '.';
  if (isFloat) {
    std::size_t fracStart = ++i;
    while (i < text.size() && isDigit(text[i])) ++i;
    fracDigits = i - fracStart;
    if (fracDigits == 0) return std::nullopt;
  }
  if (i != text.size() || intDigits + fracDigits > 15 || text == "-0") return std::nullopt;
  std::string copy(text);
  if (isFloat) return Json(std::strtod(copy.c_str(), nullptr));
  return Json(static_cast<std::int64_t>(std::strtoll(copy.c_str(), nullptr, 10)));
}

// A single-quoted text's content, or nothing when it is not one whole quoted text.
std::optional<std::string> unquote(std::string_view text) {
  if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == '\'') {
      if (i + 2 >= text.size() || text[i + 1] != '\'') return std::nullopt;
      ++i;
    }
    out += text[i];
  }
  return out;
}

// A value as the writer writes it at that level, or nothing.
std::optional<Json> valueOf(std::string_view text, int level) {
  if (text == "true") return Json(true);
  if (text == "false") return Json(false);
  if (text == "{}") return Json::object();
  if (auto number = numberOf(text)) return number;
  std::optional<std::string> candidate = text.front() == '\'' ? unquote(text) : std::string(text);
  if (!candidate || yaml::writeText(*candidate, level, false) != text) return std::nullopt;
  return Json(std::move(*candidate));
}

bool isPrintableAscii(std::string_view text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

}  // namespace

std::optional<Json> readSimpleHeader(std::string_view header) {
  if (header.empty() || header.back() != '\n') return std::nullopt;
  Json result = Json::object();
  Json* open = nullptr;  // the mapping that indented lines go into
  std::size_t position = 0;
  while (position < header.size()) {
    std::size_t end = header.find('\n', position);
    std::string_view line = header.substr(position, end - position);
    position = end + 1;
    if (!isPrintableAscii(line)) return std::nullopt;
    bool nested = line.substr(0, 2) == "  ";
    if (nested && !open) return std::nullopt;
    if (!nested) {
      // An empty mapping is null to YAML: left to the reader.
      if (open && open->empty()) return std::nullopt;
      open = nullptr;
    }
    std::string_view entry = nested ? line.substr(2) : line;
    std::size_t colon = entry.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string key(entry.substr(0, colon));
    int level = nested ? 2 : 1;
    if (yaml::writeText(key, level, true) != key) return std::nullopt;
    Json& into = nested ? *open : result;
    if (into.contains(key)) return std::nullopt;
    std::string_view rest = entry.substr(colon + 1);
    if (rest.empty() && !nested) {
      into[key] = Json::object();  // a mapping follows
      open = &into[key];
      continue;
    }
    if (rest.size() < 2 || rest[0] != ' ' || rest[1] == ' ') return std::nullopt;
    std::optional<Json> value = valueOf(rest.substr(1), level);
    if (!value) return std::nullopt;
    into[key] = std::move(*value);
  }
  if (open && open->empty()) return std::nullopt;
  return result;
}

}  // namespace korvella
