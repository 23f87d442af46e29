#include "core/resources/base64_text.hpp"

#include <openssl/evp.h>

#include <algorithm>

namespace korvella {
namespace {

bool isAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// EVP_DecodeBlock accepts white space and counts "=" as zero bits, so the text is checked here
// first and the padding's bytes cut off after.
std::size_t paddingOf(std::string_view text) {
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  return padding;
}

bool isCanonical(std::string_view text, std::size_t padding) {
  if (text.size() % 4 != 0) return false;
  return std::all_of(text.begin(), text.end() - static_cast<std::ptrdiff_t>(padding), isAlphabet);
}

}  // namespace

std::optional<std::string> decodeBase64(std::string_view text) {
  std::size_t padding = paddingOf(text);
  if (!isCanonical(text, padding)) return std::nullopt;
  // EVP_DecodeBlock takes an int length: decode in pieces of whole quanta.
  constexpr std::size_t kPiece = 4 * (1 << 20);
  std::string bytes(text.size() / 4 * 3, '\0');
  std::size_t written = 0;
  for (std::size_t offset = 0; offset < text.size(); offset += kPiece) {
    std::size_t length = std::min(kPiece, text.size() - offset);
    int count = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data() + written),
                                reinterpret_cast<const unsigned char*>(text.data() + offset),
                                static_cast<int>(length));
    if (count < 0) return std::nullopt;
    written += static_cast<std::size_t>(count);
  }
  bytes.resize(written - padding);
  return bytes;
}

}  // namespace korvella
