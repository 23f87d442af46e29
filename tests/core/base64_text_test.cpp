/*
 * Holds decodeBase64 to strictly padded standard text and to undoing encodeBase64, for inputs from
 * empty to just over three megabytes.
 */
#include "core/resources/base64_text.hpp"
#include "core/files/image_file.hpp"

#include <gtest/gtest.h>

namespace korvella {
namespace {

TEST(DecodeBase64, GivesTheBytesOfPaddedStandardBase64) {
  // Empty text is valid and gives an empty value, not a refusal.
  const std::pair<const char*, std::string> cases[] = {
      {"", ""},
      {"YQ==", "a"},
      {"YWI=", "ab"},
      {"YWJj", "abc"},
      {"AP8A/w+/", std::string("\x00\xff\x00\xff\x0f\xbf", 6)},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(decodeBase64(text), bytes) << text;
}

TEST(DecodeBase64, RefusesAnythingElse) {
  for (const char* text :
       {"YQ", "YQ=", "YQ===", "Y===", "Y=Q=", "YW J", "YWJj\n", "YW-j", "YW_j", "====", "@@@@"}) {
    // Nothing is skipped or repaired: a trailing newline or one missing padding character is
    // enough for no value.
    EXPECT_FALSE(decodeBase64(text)) << text;
  }
}

TEST(DecodeBase64, UndoesTheEncoderForEveryPaddingAcrossPieceBoundaries) {
  // Sizes 1, 2 and 3 leave two, one and no padding characters.
  for (std::size_t size : {0u, 1u, 2u, 3u, 1000u, 3u * (1u << 20) + 1u, 3u * (1u << 20) + 2u}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    EXPECT_EQ(decodeBase64(encodeBase64(bytes)), bytes) << size;
  }
}

}  // namespace
}  // namespace korvella
