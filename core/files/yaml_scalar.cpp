/*
 * Decides from its spelling alone what a plain YAML scalar means, and turns it into a Json value.
 * classifyPlainScalar tries the matchers in a fixed order and the first match wins; resolveAs then
 * converts the text, relying on that match, and resolvePlainScalar does both in turn. Matching and
 * converting are separate passes over the same text, so a spelling newly accepted by a matcher
 * must also be understood by its converter. Nothing is shared between calls, and a text that
 * matches no type comes back as it stands.
 */
#include "core/files/yaml_scalar.hpp"

#include "core/util/time_text.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace korvella::yaml {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isOctal(char c) { return c >= '0' && c <= '7'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isBinary(char c) { return c == '0' || c == '1'; }

bool isNull(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }
bool isTrue(std::string_view s) { return s == "true" || s == "True" || s == "TRUE"; }
bool isFalse(std::string_view s) { return s == "false" || s == "False" || s == "FALSE"; }

// Digits of one class with "_" between them; at least one digit, not ending in "_".
bool isDigitRun(std::string_view s, bool (*digit)(char)) {
  bool hasDigits = false;
  for (char c : s) {
    if (c == '_') continue;
    if (!digit(c)) return false;
    hasDigits = true;
  }
  // hasDigits is tested first, so s.back() is not reached for an empty run such as the one after a
  // bare "0x".
  return hasDigits && s.back() != '_';
}

// ":" followed by one or two base-60 digits ("0" to "59"), one or more times.
bool isSexagesimalTail(std::string_view s) {
  // isSexagesimalFloat passes an empty tail for a number without ":"; refusing it keeps "01.5" a
  // text, since isDecimalFloat refuses that one too.
  if (s.empty()) return false;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != ':') return false;
    ++i;
    std::size_t start = i;
    while (i < s.size() && isDigit(s[i]) && i - start < 2) ++i;
    std::size_t n = i - start;
    // Only a two-digit group can reach 60: "1:59" passes and "1:60" fails on its "6". "1:123"
    // fails on the next turn, because "3" is not ":".
    if (n == 0 || (n == 2 && s[start] > '5')) return false;
  }
  return true;
}

std::string_view dropSign(std::string_view s) {
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  return s;
}

bool isInteger(std::string_view s) {
  std::string_view body = dropSign(s);
  if (body.empty()) return false;
  // A leading zero settles the base: "017" is octal, "0x1F" hex, and "08" no integer at all.
  // isFloat refuses "08" as well, so it ends up as a text.
  if (body[0] == '0') {
    if (body.size() == 1) return true;
    if (body[1] == 'b') return isDigitRun(body.substr(2), isBinary);
    if (body[1] == 'x') return isDigitRun(body.substr(2), isHex);
    return isDigitRun(body.substr(1), isOctal);
  }
  // isDigitRun skips underscores wherever they stand, so a leading one is turned away here and
  // "_1" stays a text.
  if (body[0] == '_') return false;
  std::size_t colon = body.find(':');
  if (colon == std::string_view::npos) return isDigitRun(body, isDigit);
  // Before a base-60 tail a trailing "_" is allowed.
  std::string_view head = body.substr(0, colon);
  // This also holds for an empty head, so ":30" is not taken for base 60.
  if (head.find_first_not_of("_") == std::string_view::npos) return false;
  if (head.find_first_not_of("0123456789_") != std::string_view::npos) return false;
  return isSexagesimalTail(body.substr(colon));
}

std::size_t skipDigits(std::string_view s, std::size_t i, bool underscore) {
  while (i < s.size() && (isDigit(s[i]) || (underscore && s[i] == '_'))) ++i;
  return i;
}

// "[eE][-+]?[0-9]+" at i; gives the position after it, or npos.
std::size_t skipExponent(std::string_view s, std::size_t i) {
  if (i >= s.size() || (s[i] != 'e' && s[i] != 'E')) return std::string_view::npos;
  ++i;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t end = skipDigits(s, i, false);
  return end > i ? end : std::string_view::npos;
}

// "[-+]?(0|[1-9][0-9_]*)(\.[0-9_]*)?([eE][-+]?[0-9]+)?" or "\.[0-9_]+([eE][-+]?[0-9]+)?".
bool isDecimalFloat(std::string_view s) {
  std::size_t i = 0;
  // s must not be empty, which isFloat has checked.
  if (s[0] == '.') {
    i = skipDigits(s, 1, true);
    if (i == 1) return false;
  } else {
    if (s[0] == '-' || s[0] == '+') ++i;
    if (i >= s.size()) return false;
    if (s[i] == '0') {
      ++i;
    } else if (isDigit(s[i])) {
      i = skipDigits(s, i + 1, true);
    } else {
      return false;
    }
    if (i < s.size() && s[i] == '.') i = skipDigits(s, i + 1, true);
  }
  if (i == s.size()) return true;
  // npos never equals the size, so a missing exponent and leftover characters both fail here.
  return skipExponent(s, i) == s.size();
}

// "[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\.[0-9_]*".
bool isSexagesimalFloat(std::string_view s) {
  std::string_view body = dropSign(s);
  if (body.empty() || !isDigit(body[0])) return false;
  // In "1:30.5" this stops at the ":", which makes ":30" the tail; the digits after the point may
  // be absent.
  std::size_t colon = skipDigits(body, 1, true);
  std::size_t dot = body.find('.', colon);
  if (dot == std::string_view::npos || skipDigits(body, dot + 1, true) != body.size()) return false;
  return isSexagesimalTail(body.substr(colon, dot - colon));
}

bool isFloat(std::string_view s) {
  if (s.empty() || s.back() == '_') return false;
  std::string_view body = dropSign(s);
  // Infinity may carry a sign but NaN may not, so this test looks at body and the next one at s.
  if (body == ".inf" || body == ".Inf" || body == ".INF") return true;
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return true;
  return isDecimalFloat(s) || isSexagesimalFloat(s);
}

}  // namespace

namespace {

// The fields are kept as read: parseTimestamp limits only the number of digits, and timestampText
// carries any excess over.
struct Timestamp {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  int zoneMinutes = 0;  // east of UTC
};

// Reads exactly `min` to `max` digits at i.
std::optional<int> readNumber(std::string_view s, std::size_t& i, std::size_t min, std::size_t max) {
  std::size_t start = i;
  // Callers ask for at most four digits, so value cannot overflow. i moves even when too few
  // digits are found; the callers give up in that case.
  int value = 0;
  while (i < s.size() && i - start < max && isDigit(s[i])) value = value * 10 + (s[i++] - '0');
  if (i - start < min) return std::nullopt;
  return value;
}

bool skipChar(std::string_view s, std::size_t& i, char c) {
  if (i >= s.size() || s[i] != c) return false;
  ++i;
  return true;
}

void skipBlanks(std::string_view s, std::size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

// The fraction's first three digits as milliseconds; then an optional zone "Z" or "+hh[:mm]".
bool readFractionAndZone(std::string_view s, std::size_t i, Timestamp& t) {
  if (skipChar(s, i, '.')) {
    std::size_t start = i;
    i = skipDigits(s, i, false);
    // Further digits are cut off, not rounded, and missing ones count as zeros: ".5" gives 500,
    // ".12999" gives 129 and a bare "." gives 0.
    std::string digits(s.substr(start, std::min<std::size_t>(i - start, 3)));
    while (digits.size() < 3) digits += '0';
    t.millisecond = std::stoi(digits);
  }
  skipBlanks(s, i);
  if (i == s.size()) return true;
  if (skipChar(s, i, 'Z')) return i == s.size();
  if (s[i] != '+' && s[i] != '-') return false;
  int sign = s[i++] == '-' ? -1 : 1;
  auto hours = readNumber(s, i, 1, 2);
  if (!hours) return false;
  int minutes = 0;
  if (skipChar(s, i, ':')) {
    auto m = readNumber(s, i, 2, 2);
    if (!m) return false;
    minutes = *m;
  }
  t.zoneMinutes = sign * (*hours * 60 + minutes);
  // Anything left over refuses the whole timestamp: "+05:30" gives 330 minutes, while "+0530"
  // stops after "05" and fails.
  return i == s.size();
}

// "YYYY-MM-DD", or "YYYY-M-D" followed by "T", "t" or blanks and "h:mm:ss[.fraction][zone]".
std::optional<Timestamp> parseTimestamp(std::string_view s) {
  Timestamp t;
  std::size_t i = 0;
  auto year = readNumber(s, i, 4, 4);
  if (!year || !skipChar(s, i, '-')) return std::nullopt;
  auto month = readNumber(s, i, 1, 2);
  if (!month || !skipChar(s, i, '-')) return std::nullopt;
  // Four year digits and two dashes make 6, so the rest is the length of the month: after
  // "2024-03-" i is 8, which gives 2.
  std::size_t monthDigits = i - 6;
  auto day = readNumber(s, i, 1, 2);
  if (!day) return std::nullopt;
  t.year = *year, t.month = *month, t.day = *day;
  if (i == s.size()) {
    // A date alone needs all ten characters: "2024-3-5" is a text, but "2024-3-5 1:02:03" is a
    // timestamp.
    if (monthDigits == 2 && s.size() == 10) return t;
    return std::nullopt;
  }
  if (s[i] == 'T' || s[i] == 't') {
    ++i;
  } else if (s[i] == ' ' || s[i] == '\t') {
    skipBlanks(s, i);
  } else {
    return std::nullopt;
  }
  auto hour = readNumber(s, i, 1, 2);
  if (!hour || !skipChar(s, i, ':')) return std::nullopt;
  auto minute = readNumber(s, i, 2, 2);
  if (!minute || !skipChar(s, i, ':')) return std::nullopt;
  auto second = readNumber(s, i, 2, 2);
  if (!second) return std::nullopt;
  t.hour = *hour, t.minute = *minute, t.second = *second;
  if (!readFractionAndZone(s, i, t)) return std::nullopt;
  return t;
}

// Out-of-range fields run on into the next unit, as JavaScript's Date.UTC takes them (month 13
// is January of the next year, February 30 is early March).
std::string timestampText(const Timestamp& t) {
  std::int64_t monthIndex = t.month - 1;
  // Month 0 has index -1, which division would truncate to 0, hence the separate case: it becomes
  // December of the year before. Month 13 has index 12 and becomes January one year on.
  std::int64_t year = t.year + (monthIndex >= 0 ? monthIndex / 12 : -1);
  auto month = static_cast<unsigned>(((monthIndex % 12) + 12) % 12 + 1);
  std::int64_t days = daysFromCivil(year, month, t.day);
  std::int64_t ms =
      days * 86400000 + t.hour * 3600000LL + t.minute * 60000LL + t.second * 1000LL + t.millisecond;
  // Zones count east of UTC, so the offset is taken away: 12:00 at +02:00 becomes 10:00.
  return formatTimeText(ms - t.zoneMinutes * 60000LL);
}

std::string withoutUnderscores(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != '_') out += c;
  }
  return out;
}

// Sum of the ":"-separated parts, the last counting ones, the one before sixties, and so on.
double sexagesimalValue(const std::string& s) {
  double value = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t colon = s.find(':', start);
    std::string part = s.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // Each turn moves the earlier parts up by a factor of 60: "1:30:05" goes through 1 and 90 to
    // 5405.
    value = value * 60 + std::stod(part.empty() ? "0" : part);
    if (colon == std::string::npos) return value;
    start = colon + 1;
  }
}

// Expects a character that isHex accepts; setting bit 0x20 turns "A" into "a", so both give 10.
int digitValue(char c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// An int64 when the value fits exactly, otherwise the nearest double.
Json integerValue(std::string_view text) {
  // from_chars would stop at the first underscore, so they are removed before anything is parsed.
  std::string s = withoutUnderscores(text);
  bool negative = !s.empty() && s[0] == '-';
  std::string body(dropSign(s));
  int base = 10;
  // These are the prefixes isInteger accepts. A lone "0" stays in base 10, as base 8 would cut off
  // its only character.
  if (body.size() > 1 && body[0] == '0') base = body[1] == 'b' ? 2 : body[1] == 'x' ? 16 : 8;
  std::string_view digits = std::string_view(body).substr(base == 10 ? 0 : base == 8 ? 1 : 2);
  if (base == 10 && digits.find(':') != std::string_view::npos) {
    double value = sexagesimalValue(body);
    // Below 2^53 a double holds every integer exactly, so the cast loses nothing: "190:20:30"
    // gives 685230.
    if (value < 9007199254740992.0)
      return negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    return negative ? -value : value;
  }
  std::uint64_t exact = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), exact, base);
  // The sign is off by now, so the limit applies to the magnitude. Larger values, and those past
  // uint64 for which from_chars reports an error, go on as doubles.
  if (error == std::errc() && exact <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    auto value = static_cast<std::int64_t>(exact);
    return negative ? -value : value;
  }
  double value = 0;
  if (base == 10) {
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
  } else {
    for (char c : digits) value = value * base + digitValue(c);
  }
  return negative ? -value : value;
}

double floatValue(std::string_view text) {
  std::string s = withoutUnderscores(text);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  double sign = !s.empty() && s[0] == '-' ? -1 : 1;
  // from_chars takes no leading "+", so the sign is cut off and multiplied back in, which also
  // keeps "-0.0" negative.
  std::string body(dropSign(s));
  if (body == ".inf") return sign * std::numeric_limits<double>::infinity();
  if (body == ".nan") return std::numeric_limits<double>::quiet_NaN();
  if (body.find(':') != std::string::npos) return sign * sexagesimalValue(body);
  double value = 0;
  std::from_chars(body.data(), body.data() + body.size(), value);
  return sign * value;
}

}  // namespace

PlainType classifyPlainScalar(std::string_view text) {
  if (isNull(text)) return PlainType::Null;
  if (isTrue(text) || isFalse(text)) return PlainType::Boolean;
  // This must come before isFloat, which accepts "12" as well.
  if (isInteger(text)) return PlainType::Integer;
  if (isFloat(text)) return PlainType::Float;
  if (!text.empty() && isDigit(text[0]) && parseTimestamp(text)) return PlainType::Timestamp;
  if (text == "<<") return PlainType::Merge;
  return PlainType::Text;
}

Json resolveAs(PlainType type, std::string_view text) {
  switch (type) {
    case PlainType::Null:
      return nullptr;
    case PlainType::Boolean:
      return isTrue(text);
    case PlainType::Integer:
      return integerValue(text);
    case PlainType::Float:
      // Integer forms are tried first because floatValue knows no base prefixes: "010" read as a
      // float is 8.0 and "0x1F" is 31.0.
      return isInteger(text) ? Json(integerValue(text).get<double>()) : Json(floatValue(text));
    case PlainType::Timestamp:
      // Relies on the text having matched as a timestamp, since the optional is dereferenced
      // directly.
      return timestampText(*parseTimestamp(text));
    case PlainType::Merge:
    case PlainType::Text:
      break;
  }
  return std::string(text);
}

Json resolvePlainScalar(std::string_view text) { return resolveAs(classifyPlainScalar(text), text); }

}  // namespace korvella::yaml
