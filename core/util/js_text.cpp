#include "core/util/js_text.hpp"

namespace korvella {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the sequence at text[i] and advances i past it.
char32_t decodeAt(std::string_view text, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  std::size_t need = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 4;
  if (need == 0) return text[i++] & 0x7F;
  if (need == 4 || i + need >= text.size()) {
    ++i;
    return kReplacement;
  }
  char32_t value = lead & (0x3F >> need);
  for (std::size_t k = 1; k <= need; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  i += need + 1;
  return value;
}

}  // namespace

std::u32string decodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out += decodeAt(text, i);
  return out;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string encodeUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) appendUtf8(out, c);
  return out;
}

std::size_t utf16Length(std::string_view text) {
  // Texts in the core are valid UTF-8 (file_io sanitises what it reads), so counting lead bytes
  // suffices: four-byte sequences are surrogate pairs in UTF-16.
  std::size_t length = 0;
  for (unsigned char byte : text) {
    if ((byte & 0xC0) != 0x80) length += byte >= 0xF0 ? 2 : 1;
  }
  return length;
}

bool isJsWhitespace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string trimJs(std::string_view text) {
  // A text that begins and ends with an ASCII character other than white space is its own trim
  // (names nearly always are); decoding a long text only to find that out is wasted work.
  auto asciiNonSpace = [](char c) {
    return static_cast<unsigned char>(c) < 0x80 && !isJsWhitespace(static_cast<unsigned char>(c));
  };
  if (text.empty() || (asciiNonSpace(text.front()) && asciiNonSpace(text.back()))) return std::string(text);
  std::u32string points = decodeUtf8(text);
  std::size_t begin = 0, end = points.size();
  while (begin < end && isJsWhitespace(points[begin])) ++begin;
  while (end > begin && isJsWhitespace(points[end - 1])) --end;
  if (begin == 0 && end == points.size()) return std::string(text);
  return encodeUtf8(std::u32string_view(points).substr(begin, end - begin));
}

}  // namespace korvella
