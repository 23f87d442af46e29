#include "core/resources/base64_text.hpp"

#include <array>
#include <cstdint>

namespace korvella {
namespace {

// The six bits each alphabet character stands for; kInvalid for every other byte.
constexpr std::uint8_t kInvalid = 0xFF;
constexpr std::array<std::uint8_t, 256> kValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(kInvalid);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return values;
}();

std::uint32_t valueOf(char c) { return kValues[static_cast<unsigned char>(c)]; }

std::size_t paddingOf(std::string_view text) {
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  return padding;
}

bool isCanonical(std::string_view text, std::size_t padding) {
  if (text.size() % 4 != 0) return false;
  // Every value is below 64: one that is not shows in the bits above them.
  std::uint32_t seen = 0;
  for (std::size_t i = 0; i < text.size() - padding; ++i) seen |= valueOf(text[i]);
  return seen < 64;
}

}  // namespace

std::optional<std::string> decodeBase64(std::string_view text) {
  std::size_t padding = paddingOf(text);
  if (!isCanonical(text, padding)) return std::nullopt;
  // Every 4 characters give 3 bytes, "=" counting as zero bits; the padding's bytes are cut off
  // after, so the bits a last character holds beyond the last byte are ignored.
  std::string bytes(text.size() / 4 * 3, '\0');
  auto value = [&](std::size_t at) { return text[at] == '=' ? 0u : valueOf(text[at]); };
  for (std::size_t in = 0, out = 0; in < text.size(); in += 4, out += 3) {
    std::uint32_t group = value(in) << 18 | value(in + 1) << 12 | value(in + 2) << 6 | value(in + 3);
    bytes[out] = static_cast<char>(group >> 16);
    bytes[out + 1] = static_cast<char>(group >> 8);
    bytes[out + 2] = static_cast<char>(group);
  }
  bytes.resize(bytes.size() - padding);
  return bytes;
}

}  // namespace korvella
