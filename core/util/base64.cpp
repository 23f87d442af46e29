#include "core/util/base64.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace korvella {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The six bits each alphabet character stands for; kInvalid for every other byte.
constexpr std::uint8_t kInvalid = 0xFF;
constexpr std::array<std::uint8_t, 256> kValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(kInvalid);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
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

std::string encodeBase64(std::string_view bytes) {
  // Each 3 bytes become 4 characters; a last group of 1 or 2 bytes gives 2 or 3 and keeps "=".
  // Whole groups first, with no test per byte: an image's data URL is megabytes long.
  std::string out(4 * ((bytes.size() + 2) / 3), '=');
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  char* next = out.data();
  std::size_t whole = bytes.size() - bytes.size() % 3;
  for (std::size_t offset = 0; offset < whole; offset += 3, next += 4) {
    std::uint32_t group =
        std::uint32_t{in[offset]} << 16 | std::uint32_t{in[offset + 1]} << 8 | in[offset + 2];
    next[0] = kAlphabet[group >> 18];
    next[1] = kAlphabet[(group >> 12) & 0x3F];
    next[2] = kAlphabet[(group >> 6) & 0x3F];
    next[3] = kAlphabet[group & 0x3F];
  }
  std::size_t rest = bytes.size() - whole;
  if (rest > 0) {
    std::uint32_t group =
        std::uint32_t{in[whole]} << 16 | (rest == 2 ? std::uint32_t{in[whole + 1]} << 8 : 0u);
    next[0] = kAlphabet[group >> 18];
    next[1] = kAlphabet[(group >> 12) & 0x3F];
    if (rest == 2) next[2] = kAlphabet[(group >> 6) & 0x3F];
  }
  return out;
}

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
