/*
 * Checks trimming by JavaScript's white space rules and the conversions between UTF-8, code points
 * and UTF-16 lengths.
 */
#include "core/util/js_text.hpp"

#include <gtest/gtest.h>

namespace korvella {
namespace {

TEST(TrimJs, TrimsWhatJavaScriptCountsAsWhiteSpace) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\r\v\fx\n", "x"},
      {"\u00a0\u3000\ufeffx\u2028\u2029", "x"},
      {"\u0085x\u0085", "\u0085x\u0085"},  // NEL is no white space to JavaScript
      {"", ""},
      {" \n ", ""},
      {"é😀", "é😀"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimJs(c.input), c.expected) << c.input;
}

TEST(Utf8, DecodesEncodesAndCountsUtf16Units) {
  std::string text = "aé€😀";
  EXPECT_EQ(decodeUtf8(text), U"aé€😀");
  EXPECT_EQ(encodeUtf8(decodeUtf8(text)), text);
  // The first three characters take one unit each and the emoji a surrogate pair: 3 + 2 = 5.
  EXPECT_EQ(utf16Length(text), 5u);
  EXPECT_EQ(decodeUtf8("\xff"), U"\uFFFD");
  // A three-byte sequence cut after two bytes yields a replacement for each byte.
  EXPECT_EQ(decodeUtf8("\xe2\x82"), U"\uFFFD\uFFFD");
}

}  // namespace
}  // namespace korvella
