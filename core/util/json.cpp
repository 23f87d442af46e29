/*
 * Writes Json values as JavaScript-style text and reads JSON text back under a nesting limit. On
 * the way out, stringifyJs starts a recursion in which appendValue picks the form for each type
 * and hands arrays and objects to helpers that call it again one level deeper. All of them append
 * to one string owned by the caller. On the way in, the raw text is scanned for depth before the
 * parser sees it, so a text that is too deep is refused before any value is built.
 */
#include "core/util/json.hpp"

#include "core/util/error.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace korvella {
namespace {

// Integers beyond 2^53 are not exact in JavaScript; write them as the double it would hold.
constexpr std::int64_t kMaxSafeInteger = 9007199254740991LL;

// A canonical array index: "0" or digits without a leading zero, at most 2^32 - 2.
bool isArrayIndexKey(const std::string& key, std::uint64_t& index) {
  // The largest index, 4294967294, has ten digits, so longer names are ruled out here and the sum
  // below cannot overflow 64 bits.
  if (key.empty() || key.size() > 10) return false;
  if (key.size() > 1 && key[0] == '0') return false;
  std::uint64_t value = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > 4294967294ULL) return false;
  index = value;
  return true;
}

void appendHex4(std::string& out, unsigned value) {
  static const char* digits = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(value >> shift) & 0xF];
}

// The bytes JSON.stringify escapes: those below 0x20, '"' and '\\'.
bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void appendEscaped(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      appendHex4(out, c);
  }
}

// Bytes from 0x80 up are copied unchanged, so UTF-8 sequences stay whole, but they are not checked
// either.
void appendQuoted(std::string& out, std::string_view text) {
  out += '"';
  // Runs of bytes written as they are go in one piece.
  std::size_t done = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (!needsEscape(c)) continue;
    // For a"b the quote at i = 1 flushes "a", its escape follows, and done = 2 leaves "b" for the
    // append after the loop.
    out.append(text.data() + done, i - done);
    appendEscaped(out, c);
    done = i + 1;
  }
  out.append(text.data() + done, text.size() - done);
  out += '"';
}

void appendNewline(std::string& out, int indent, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(indent * depth), ' ');
}

void appendValue(std::string& out, const Json& value, int indent, int depth);

void appendObject(std::string& out, const Json& object, int indent, int depth) {
  if (object.empty()) {
    out += "{}";
    return;
  }
  // These pointers refer into object, so it must not change while its members are written.
  const auto ordered = jsOrderedMembers(object);

  out += '{';
  bool first = true;
  for (const auto* member : ordered) {
    if (!first) out += ',';
    first = false;
    if (indent > 0) appendNewline(out, indent, depth + 1);
    appendQuoted(out, member->first);
    out += indent > 0 ? ": " : ":";
    appendValue(out, member->second, indent, depth + 1);
  }
  if (indent > 0) appendNewline(out, indent, depth);
  out += '}';
}

void appendArray(std::string& out, const Json& array, int indent, int depth) {
  if (array.empty()) {
    out += "[]";
    return;
  }
  out += '[';
  bool first = true;
  for (const auto& element : array) {
    if (!first) out += ',';
    first = false;
    if (indent > 0) appendNewline(out, indent, depth + 1);
    appendValue(out, element, indent, depth + 1);
  }
  if (indent > 0) appendNewline(out, indent, depth);
  out += ']';
}

// Parsed values stay within MAX_JSON_DEPTH; what the core wraps around them (a reply, an export
// record) adds a few levels.
constexpr int kMaxWriteDepth = 2 * static_cast<int>(MAX_JSON_DEPTH);

void appendValue(std::string& out, const Json& value, int indent, int depth) {
  // The outermost value has depth 0, so containers at depth 2000 are still written and one at 2001
  // throws. Plain values do not recurse and pass at any depth.
  if (depth > kMaxWriteDepth && value.is_structured()) throw Error("Cannot write JSON " + tooDeepText());
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "null";
      break;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    case Json::value_t::number_integer:
      appendJsInteger(out, value.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned: {
      auto number = value.get<std::uint64_t>();
      // Compared as unsigned, because values above the int64 range also arrive here.
      // 9007199254740993 has no exact double and is written as 9007199254740992.
      if (number > static_cast<std::uint64_t>(kMaxSafeInteger)) {
        out += formatJsNumber(static_cast<double>(number));
      } else {
        out += std::to_string(number);
      }
      break;
    }
    case Json::value_t::number_float:
      out += formatJsNumber(value.get<double>());
      break;
    case Json::value_t::string:
      appendQuoted(out, value.get_ref<const std::string&>());
      break;
    case Json::value_t::array:
      appendArray(out, value, indent, depth);
      break;
    case Json::value_t::object:
      appendObject(out, value, indent, depth);
      break;
    case Json::value_t::binary:
      out += "{}";
      break;
  }
}

}  // namespace

// The pointers borrow from object and are valid only while it lives unchanged. Names "b", "10",
// "2" come out as "2", "10", "b"; a name such as "01" is not a canonical index and stays among the
// others.
std::vector<const Json::object_t::value_type*> jsOrderedMembers(const Json& object) {
  std::vector<std::pair<std::uint64_t, const Json::object_t::value_type*>> indexed;
  std::vector<const Json::object_t::value_type*> named;
  for (const auto& member : object.get_ref<const Json::object_t&>()) {
    std::uint64_t index = 0;
    if (isArrayIndexKey(member.first, index)) {
      indexed.emplace_back(index, &member);
    } else {
      named.push_back(&member);
    }
  }
  std::stable_sort(indexed.begin(), indexed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const Json::object_t::value_type*> ordered;
  for (const auto& entry : indexed) ordered.push_back(entry.second);
  ordered.insert(ordered.end(), named.begin(), named.end());
  return ordered;
}

// Lets to_chars find the shortest digits that read back as the same double, then places the
// decimal point by JavaScript's rules. Negative zero equals 0 and so loses its sign.
std::string formatJsNumber(double value) {
  if (!std::isfinite(value)) return "null";
  if (value == 0) return "0";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string scientific(buffer, result.ptr);
  // scientific is [-]d[.ddd]e(+|-)xx: split into sign, digits and exponent.
  bool negative = scientific[0] == '-';
  if (negative) scientific.erase(0, 1);
  auto ePos = scientific.find('e');
  std::string mantissa = scientific.substr(0, ePos);
  int exponent = std::stoi(scientific.substr(ePos + 1));
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // k counts the digits and n says where the point falls among them: 1234.5 gives digits 12345, k
  // = 5 and n = 4, so the point goes after the fourth digit.
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;  // value = 0.digits * 10^n

  std::string out = negative ? "-" : "";
  // A whole number of up to 21 digits: 1500 has digits 15, k = 2 and n = 4, so two zeros are
  // added.
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<std::size_t>(n));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    // 0.00012 has digits 12 and n = -3, so three zeros go between the point and the digits.
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    // Very large or small values take an exponent: 1e21 has n = 22 and gives "1e+21", 1.5e-7 has n
    // = -6 and gives "1.5e-7".
    out += digits[0];
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += n - 1 >= 0 ? '+' : '-';
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

void appendJsQuoted(std::string& out, std::string_view text) { appendQuoted(out, text); }

void appendJsInteger(std::string& out, std::int64_t number) {
  if (number > kMaxSafeInteger || number < -kMaxSafeInteger) {
    out += formatJsNumber(static_cast<double>(number));
  } else {
    out += std::to_string(number);
  }
}

std::string stringifyJs(const Json& value, int indent) {
  std::string out;
  // An indent above 10 counts as 10, as in JSON.stringify, and a negative one gives the compact
  // form.
  appendValue(out, value, std::clamp(indent, 0, 10), 0);
  return out;
}

std::string tooDeepText() { return "nested more than " + std::to_string(MAX_JSON_DEPTH) + " levels deep"; }

// Only tracks depth: it does not match bracket kinds, and a stray closing bracket at depth 0 is
// ignored. Judging the syntax is left to the parser.
bool nestedDeeperThan(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string and expose brackets
        // inside it to the count.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

Json parseJson(std::string_view text) {
  // Must come before the parse, so that no deeply nested value is ever built.
  if (nestedDeeperThan(text)) throw Error("Invalid JSON: " + tooDeepText());
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& error) {
    throw Error(std::string("Invalid JSON: ") + error.what());
  }
}

Json tryParseJson(std::string_view text) {
  if (nestedDeeperThan(text)) return Json(Json::value_t::discarded);
  return Json::parse(text, nullptr, /*allow_exceptions=*/false);
}

}  // namespace korvella
