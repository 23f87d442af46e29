#include "core/util/json.hpp"
#include "core/util/error.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace korvella {
namespace {

TEST(FormatJsNumber, MatchesJavaScriptNumberToString) {
  struct Case {
    double value;
    const char* expected;
  };
  const Case cases[] = {
      {1.0, "1"},
      {-0.0, "0"},
      {0.5, "0.5"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {0.000001, "0.000001"},
      {123.456, "123.456"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-2.5, "-2.5"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {NAN, "null"},
      {INFINITY, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatJsNumber(c.value), c.expected) << c.expected;
}

TEST(StringifyJs, OrdersIndexKeysFirstAndIndentsLikeJavaScript) {
  auto value = parseJson(R"({"b":1,"10":2,"a":{"2":true,"1":null},"01":3,"0":[],"x":{}})");
  EXPECT_EQ(stringifyJs(value), R"({"0":[],"10":2,"b":1,"a":{"1":null,"2":true},"01":3,"x":{}})");
  EXPECT_EQ(stringifyJs(parseJson(R"({"a":[1,{"b":2.0}]})"), 2),
            "{\n  \"a\": [\n    1,\n    {\n      \"b\": 2\n    }\n  ]\n}");
}

TEST(StringifyJs, EscapesOnlyWhatJavaScriptEscapes) {
  Json text = std::string("q\"b\\\b\f\n\r\t\x01\x1f/é\u2028😀");
  EXPECT_EQ(stringifyJs(text), "\"q\\\"b\\\\\\b\\f\\n\\r\\t\\u0001\\u001f/é\u2028😀\"");
}

TEST(StringifyJs, WritesUnsafeIntegersAsJavaScriptDoubles) {
  EXPECT_EQ(stringifyJs(parseJson("12345678901234567890")), "12345678901234567000");
  EXPECT_EQ(stringifyJs(parseJson("9007199254740991")), "9007199254740991");
}

TEST(ParseJson, RefusesTextThatIsNotJson) {
  EXPECT_THROW(parseJson("{"), Error);
  EXPECT_TRUE(tryParseJson("nope").is_discarded());
}

}  // namespace
}  // namespace korvella
