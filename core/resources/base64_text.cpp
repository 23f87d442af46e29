#include "core/resources/base64_text.hpp"

#include <algorithm>
#include <cstdint>

namespace korvella {
namespace {

// The six bits an alphabet character stands for, or -1 for any other character.
int valueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::size_t paddingOf(std::string_view text) {
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  return padding;
}

bool isCanonical(std::string_view text, std::size_t padding) {
  if (text.size() % 4 != 0) return false;
  return std::all_of(text.begin(), text.end() - static_cast<std::ptrdiff_t>(padding),
                     [](char c) { return valueOf(c) >= 0; });
}

}  // namespace

std::optional<std::string> decodeBase64(std::string_view text) {
  std::size_t padding = paddingOf(text);
  if (!isCanonical(text, padding)) return std::nullopt;
  // Every 4 characters give 3 bytes, "=" counting as zero bits; the padding's bytes are cut off
  // after, so the bits a last character holds beyond the last byte are ignored.
  std::string bytes(text.size() / 4 * 3, '\0');
  for (std::size_t in = 0, out = 0; in < text.size(); in += 4, out += 3) {
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      char c = text[in + i];
      group = group << 6 | static_cast<std::uint32_t>(c == '=' ? 0 : valueOf(c));
    }
    for (std::size_t i = 0; i < 3; ++i) bytes[out + i] = static_cast<char>(group >> (16 - 8 * i));
  }
  bytes.resize(bytes.size() - padding);
  return bytes;
}

}  // namespace korvella
