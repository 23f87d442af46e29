/*
 * Checks encodeBase64 and decodeBase64 against fixed vectors, against malformed text and against
 * each other. The round trips use sizes that reach each padding length, with inputs from empty to
 * over three megabytes.
 */
#include "core/util/base64.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace korvella {
namespace {

TEST(DecodeBase64, GivesTheBytesOfPaddedStandardBase64) {
  // The last case has zero bytes, so its string needs an explicit length, and its text uses both +
  // and /.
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
    // Refusal is a result without a value, which differs from the empty string that empty input
    // gives. The texts cover missing, surplus and misplaced padding, whitespace, the URL-safe
    // characters and padding alone.
    EXPECT_FALSE(decodeBase64(text)) << text;
  }
}

TEST(DecodeBase64, UndoesTheEncoderForEveryPaddingAcrossPieceBoundaries) {
  // The two largest sizes leave remainders of 1 and 2 after division by 3, so they end in two and
  // one padding characters.
  for (std::size_t size : {0u, 1u, 2u, 3u, 1000u, 3u * (1u << 20) + 1u, 3u * (1u << 20) + 2u}) {
    std::string bytes(size, '\0');
    // The factor 7 is odd, so the pattern runs through all 256 byte values before it repeats.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    EXPECT_EQ(decodeBase64(encodeBase64(bytes)), bytes) << size;
  }
}

TEST(Base64, GivesTheRfc4648VectorsBothWays) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF", "+/8="},
      // Each character of the alphabet once, in order.
      {std::string("\x00\x10\x83\x10\x51\x87\x20\x92\x8b\x30\xd3\x8f\x41\x14\x93\x51\x55\x97\x61\x96"
                   "\x9b\x71\xd7\x9f\x82\x18\xa3\x92\x59\xa7\xa2\x9a\xab\xb2\xdb\xaf\xc3\x1c\xb3\xd3"
                   "\x5d\xb7\xe3\x9e\xbb\xf3\xdf\xbf",
                   48),
       "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(encodeBase64(bytes), text) << text;
    EXPECT_EQ(decodeBase64(text), bytes) << text;
  }
}

TEST(Base64, EncodesALargeInputWithoutLineBreaks) {
  std::string large(3 * (1 << 20) + 7, '\x01');  // more than one piece
  std::string encoded = encodeBase64(large);
  // Each started group of three bytes gives four characters: 3,145,735 bytes make 1,048,579 groups
  // and 4,194,316 characters.
  EXPECT_EQ(encoded.size(), 4 * ((large.size() + 2) / 3));
  EXPECT_EQ(encoded.find('\n'), std::string::npos);
  // The length is one more than a multiple of 3, so a single 0x01 is left for the last group.
  EXPECT_EQ(encoded.substr(encoded.size() - 4), "AQ==");
}

TEST(Base64, RoundTripsEveryShortLength) {
  for (std::size_t size = 0; size <= 72; ++size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + 7);
    std::string text = encodeBase64(bytes);
    ASSERT_EQ(text.size(), 4 * ((size + 2) / 3)) << size;
    // The padding fills up the last group: size 4 gives 2, size 5 gives 1 and size 6 gives 0.
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '=')), (3 - size % 3) % 3)
        << size;
    EXPECT_EQ(decodeBase64(text), bytes) << size;
  }
}

// In "YR==" the R stands for 010001; its first two bits finish the byte and the other four are
// dropped, so it decodes like "YQ==".
TEST(DecodeBase64, IgnoresTheBitsALastCharacterHoldsBeyondTheLastByte) {
  const std::pair<const char*, const char*> cases[] = {
      {"YR==", "a"}, {"Zh==", "f"}, {"YWJ=", "ab"}, {"Zm9=", "fo"}};
  for (const auto& [text, bytes] : cases) EXPECT_EQ(decodeBase64(text), bytes) << text;
}

}  // namespace
}  // namespace korvella
