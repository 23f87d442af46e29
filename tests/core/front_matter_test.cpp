/*
 * Checks both directions of the front-matter format: splitting a text into a JSON header and a
 * body, and writing the two back as one text. The tables first fix the exact form of each
 * direction, then a round trip joins them by feeding the writer's output to the parser. The last
 * test covers reading a time from a parsed header. The parser reports bad headers by throwing
 * Error, while a text without a header is valid and comes back whole as the body.
 */
#include "core/files/front_matter.hpp"
#include "core/util/error.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvella {
namespace {

using ::testing::HasSubstr;

// The header is given as JSON text and compared after parsing, so its spacing does not matter. The
// body is compared byte for byte.
struct ParseCase {
  const char* note;
  const char* text;
  const char* header;  // JSON
  const char* body;
};

TEST(ParseFrontMatter, SplitsHeaderAndBody) {
  // A header opens only with exactly three hyphens at the very start, and a line beginning with
  // three hyphens closes it, even with more text behind them. An indented "---" does not close it,
  // which lets a YAML block text hold one. Only the line end after the closing line is dropped:
  // "---\r\n" before "body\r\n" leaves "body\r\n".
  const ParseCase cases[] = {
      {"no header", "hello\n", "{}", "hello\n"},
      {"four hyphens are no header", "----\na: 1\n----\n", "{}", "----\na: 1\n----\n"},
      {"two hyphens are no header", "--\na: 1\n", "{}", "--\na: 1\n"},
      {"YAML header, line end after the closing line removed", "---\ncreated: 2025-03-01\n---\nbody\n",
       R"({"created":"2025-03-01T00:00:00.000Z"})", "body\n"},
      {"\\r\\n line ends", "---\r\na: 1\r\n---\r\nbody\r\n", R"({"a":1})", "body\r\n"},
      {"yaml named", "--- yaml\na: 1\n---\nb", R"({"a":1})", "b"},
      {"yml named, no space", "---yml \na: 1\n---\nb", R"({"a":1})", "b"},
      {"json named", "--- json\n{\"a\": [1, 2]}\n---\nb", R"({"a":[1,2]})", "b"},
      {"no closing line: all header", "---\na: 1\n", R"({"a":1})", ""},
      {"closing line at the very end", "---\na: 1\n---", R"({"a":1})", ""},
      {"empty header", "---\n---\nbody", "{}", "body"},
      {"blank header", "---\n\n  \n---\nbody", "{}", "body"},
      {"comment-only header", "---\n# note\n  # more\n---\nbody", "{}", "body"},
      {"empty json header", "--- json\n---\nbody", "{}", "body"},
      {"a closing line with more on it", "---\na: 1\n--- the end\nbody", R"({"a":1})", "body"},
      {"a body that begins with ---", "---\na: 1\n---\n---\ntitle: x\n---\nrest", R"({"a":1})",
       "---\ntitle: x\n---\nrest"},
      {"a list header gives no keys", "---\n- a\n- b\n---\nx", "{}", "x"},
      {"a block text holding ---", "---\na: |\n  ---\n  x\n---\nbody", R"({"a":"---\nx\n"})", "body"},
  };
  for (const auto& c : cases) {
    FrontMatter result = parseFrontMatter(c.text);
    EXPECT_EQ(result.header, parseJson(c.header)) << c.note;
    EXPECT_EQ(result.body, c.body) << c.note;
  }
}

TEST(ParseFrontMatter, FailsOnInvalidHeadersAndUnknownLanguages) {
  struct ErrorCase {
    const char* text;
    const char* message;
  };
  const ErrorCase cases[] = {
      {"---\na: b: c\n---\nbody", "Invalid YAML at line 2, column 5"},
      {"---\nok: 1\n  bad: [\n---\n", "Invalid YAML"},
      {"--- toml\na = 1\n---\n", "Unknown front-matter language \"toml\""},
      {"--- YAML\na: 1\n---\n", "Unknown front-matter language \"YAML\""},
      {"--- json\n{a: 1}\n---\n", ""},
  };
  for (const auto& c : cases) {
    try {
      parseFrontMatter(c.text);
      // A non-fatal failure, so the remaining cases still run.
      ADD_FAILURE() << "no error for: " << c.text;
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.text;
    }
  }
}

TEST(StringifyFrontMatter, WritesTheForm) {
  struct Case {
    const char* body;
    const char* header;
    const char* text;
  };
  // The body gets a final "\n" only when it does not end in one: "body" grows, "body\r\n" stays,
  // and an empty body becomes a single line break. An empty header writes no header lines, except
  // in the last case.
  const Case cases[] = {
      {"body", R"({"a":1})", "---\na: 1\n---\nbody\n"},
      {"body\n", R"({"a":1})", "---\na: 1\n---\nbody\n"},
      {"body\r\n", R"({"a":1})", "---\na: 1\n---\nbody\r\n"},
      {"", R"({"a":1})", "---\na: 1\n---\n\n"},
      {"  two spaces\n", R"({"created":"2025-03-01T00:00:00.000Z"})",
       "---\ncreated: '2025-03-01T00:00:00.000Z'\n---\n  two spaces\n"},
      {"---\ntitle: x\n---\n", R"({"a":1})", "---\na: 1\n---\n---\ntitle: x\n---\n"},
      {"body", "{}", "body\n"},
      {"", "{}", "\n"},
      {"----\nfour", "{}", "----\nfour\n"},
      // Without keys a body that begins with --- would read as a header: an empty one goes first.
      {"---\ntitle: x\n---\nrest", "{}", "---\n---\n---\ntitle: x\n---\nrest\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(stringifyFrontMatter(c.body, parseJson(c.header)), c.text) << c.body;
}

// Crosses six headers with six bodies, 36 texts in all, because the risk lies in the seam: the end
// of a header value next to the closing line, or a body that looks like a header itself.
TEST(StringifyFrontMatter, ReadsBackHeaderAndBody) {
  const char* headers[] = {
      R"({"created":"2025-03-01T00:00:00.000Z","chunk_size":500})",
      // A block text that ends the header keeps its trailing line breaks and spaces.
      R"({"a":"x\n\n"})",
      R"({"a":"x \ny "})",
      R"({"a":"\n"})",
      R"({"nested":{"last":"end\n\n\n"}})",
      "{}",
  };
  const char* bodies[] = {"", "plain", "---\nx: 1\n---\n", "\r\nwindows\r\n", "----", "ends\n\n"};
  for (const char* header : headers) {
    for (const char* body : bodies) {
      std::string text = stringifyFrontMatter(body, parseJson(header));
      FrontMatter back = parseFrontMatter(text);
      EXPECT_EQ(back.header, parseJson(header)) << text;
      std::string expectedBody = body;
      // The one change a round trip may make is the added final line break: "plain" returns as
      // "plain\n" and "" as "\n", while "ends\n\n" keeps both of its breaks.
      if (expectedBody.empty() || expectedBody.back() != '\n') expectedBody += '\n';
      EXPECT_EQ(back.body, expectedBody) << text;
    }
  }
}

TEST(HeaderTimeText, KeepsTextsAndFallsBackToNow) {
  Json header =
      parseJson(R"({"text":"2025-03-01T00:00:00.000Z","empty":"","nothing":null,"no":false,"n":5})");
  EXPECT_EQ(headerTimeText(header, "text"), "2025-03-01T00:00:00.000Z");
  EXPECT_EQ(headerTimeText(header, "n"), "5");
  // Empty text, null, false and a missing key all count as no time, unlike the number 5 above,
  // which is turned into text. The current time cannot be predicted, so only its form is checked:
  // 24 characters ending in Z, as in 2025-03-01T00:00:00.000Z.
  for (const char* key : {"empty", "nothing", "no", "missing"}) {
    std::string time = headerTimeText(header, key);
    EXPECT_EQ(time.size(), 24u) << key;
    EXPECT_EQ(time.back(), 'Z') << key;
  }
}

}  // namespace
}  // namespace korvella
