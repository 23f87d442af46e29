#include "core/files/yaml_text_style.hpp"

#include "core/files/yaml_scalar.hpp"
#include "core/util/js_text.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

namespace korvella::yaml {
namespace {

constexpr int kIndentPerLevel = 2;
constexpr int kLineWidth = 80;
constexpr int kMinLineWidth = 40;

enum class Style { Plain, Single, Double, Literal, Folded };

// YAML's printable characters, less everything beyond U+FFFF: the dumper these rules come from
// looks at UTF-16 code units, so such characters always go into double quotes as "\U" escapes.
bool isPrintable(char32_t c) {
  return (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xD7FF && c != 0x2028 && c != 0x2029) ||
         (c >= 0xE000 && c <= 0xFFFD && c != 0xFEFF);
}

bool isBlank(char32_t c) { return c == ' ' || c == '\t'; }

bool isNsChar(char32_t c) { return isPrintable(c) && !isBlank(c); }

bool isPlainSafeFirst(char32_t c) {
  static constexpr std::u32string_view indicators = U"-?:,[]{}#&*!|=>'\"%@`";
  return isPrintable(c) && !isBlank(c) && indicators.find(c) == std::u32string_view::npos;
}

// Flow indicators and ":" never stand in a plain text; "#" only right after a non-blank.
bool isPlainSafe(char32_t c, char32_t previous) {
  static constexpr std::u32string_view unsafe = U",[]{}:";
  if (!isPrintable(c) || unsafe.find(c) != std::u32string_view::npos) return false;
  return c != '#' || isNsChar(previous);
}

// Words that YAML 1.1 readers take as booleans; quoted though our reader keeps them as texts.
bool isOldBoolean(const std::string& text) {
  static const std::array<const char*, 16> words = {"y", "Y", "yes", "Yes", "YES", "on",  "On",  "ON",
                                                    "n", "N", "no",  "No",  "NO",  "off", "Off", "OFF"};
  return std::find(words.begin(), words.end(), text) != words.end();
}

// A line is worth folding when it is longer than the width and not more indented (a line that
// begins with a space cannot be folded without changing the text).
bool isFoldable(const std::u32string& text, std::size_t lineStart, std::size_t lineEnd, int width) {
  return lineEnd - lineStart > static_cast<std::size_t>(width) &&
         (lineStart >= text.size() || text[lineStart] != ' ');
}

Style chooseStyle(const std::u32string& text, const std::string& utf8, bool singleLine, int width) {
  bool plain = isPlainSafeFirst(text.front()) && !isBlank(text.back());
  bool hasLineBreak = false, hasFoldableLine = false;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c == '\n' && !singleLine) {
      hasLineBreak = true;
      hasFoldableLine = hasFoldableLine || isFoldable(text, lineStart, i, width);
      lineStart = i + 1;
    } else if (!isPrintable(c)) {
      return Style::Double;
    }
    plain = plain && isPlainSafe(c, i > 0 ? text[i - 1] : 0);
  }
  if (!singleLine) hasFoldableLine = hasFoldableLine || isFoldable(text, lineStart, text.size(), width);
  if (!hasLineBreak && !hasFoldableLine) {
    return plain && classifyPlainScalar(utf8) == PlainType::Text ? Style::Plain : Style::Single;
  }
  // A folded block that keeps two or more final line breaks (">+") reads back with one fewer in
  // the YAML reader we use, so such a text goes literal: long lines stay whole, but nothing is lost.
  bool keepsFinalBreaks = utf8.size() >= 2 && utf8.compare(utf8.size() - 2, 2, "\n\n") == 0;
  return hasFoldableLine && !keepsFinalBreaks ? Style::Folded : Style::Literal;
}

std::string singleQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

const char* escapeSequence(char32_t c) {
  switch (c) {
    case 0x00:
      return "\\0";
    case 0x07:
      return "\\a";
    case 0x08:
      return "\\b";
    case 0x09:
      return "\\t";
    case 0x0A:
      return "\\n";
    case 0x0B:
      return "\\v";
    case 0x0C:
      return "\\f";
    case 0x0D:
      return "\\r";
    case 0x1B:
      return "\\e";
    case 0x22:
      return "\\\"";
    case 0x5C:
      return "\\\\";
    case 0x85:
      return "\\N";
    case 0xA0:
      return "\\_";
    case 0x2028:
      return "\\L";
    case 0x2029:
      return "\\P";
    default:
      return nullptr;
  }
}

std::string hexEscape(char32_t c) {
  char buffer[16];
  if (c <= 0xFF) {
    std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(c));
  } else if (c <= 0xFFFF) {
    std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
  } else {
    std::snprintf(buffer, sizeof buffer, "\\U%08X", static_cast<unsigned>(c));
  }
  return buffer;
}

std::string doubleQuoted(const std::u32string& text) {
  std::string out = "\"";
  for (char32_t c : text) {
    if (const char* escape = escapeSequence(c)) {
      out += escape;
    } else if (isPrintable(c)) {
      appendUtf8(out, c);
    } else {
      out += hexEscape(c);
    }
  }
  return out + "\"";
}

// The header's indentation indicator (needed when the text's first line that holds anything
// begins with a space) and chomping mark: "-" keeps no final line break, none keeps exactly
// one, "+" keeps them all.
std::string blockHeader(const std::string& text) {
  std::size_t firstContent = text.find_first_not_of('\n');
  std::string header = firstContent != std::string::npos && text[firstContent] == ' ' ? "2" : "";
  bool clip = text.back() == '\n';
  bool keep = clip && (text == "\n" || (text.size() >= 2 && text[text.size() - 2] == '\n'));
  header += keep ? "+" : clip ? "" : "-";
  return header + "\n";
}

// Indents every line that holds anything; empty lines stay empty.
std::string indentLines(const std::string& text, int spaces) {
  std::string out;
  std::size_t position = 0;
  while (position < text.size()) {
    std::size_t next = text.find('\n', position);
    std::size_t end = next == std::string::npos ? text.size() : next + 1;
    if (text[position] != '\n') out.append(static_cast<std::size_t>(spaces), ' ');
    out.append(text, position, end - position);
    position = end;
  }
  return out;
}

// The line end after a block's last line is written by whatever follows it.
std::string dropFinalLineBreak(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

std::string writeText(const std::string& text, int level, bool isKey) {
  if (text.empty()) return "''";
  if (isOldBoolean(text)) return "'" + text + "'";
  int indent = kIndentPerLevel * std::max(1, level);
  // Deeper values get a narrower line, down to the minimum.
  int width = std::max(kMinLineWidth, kLineWidth - indent);
  std::u32string points = decodeUtf8(text);
  switch (chooseStyle(points, text, isKey, width)) {
    case Style::Plain:
      return text;
    case Style::Single:
      return singleQuoted(text);
    case Style::Double:
      return doubleQuoted(points);
    case Style::Literal:
      return "|" + blockHeader(text) + dropFinalLineBreak(indentLines(text, indent));
    case Style::Folded:
      return ">" + blockHeader(text) +
             dropFinalLineBreak(indentLines(encodeUtf8(foldText(points, width)), indent));
  }
  return text;
}

}  // namespace korvella::yaml
