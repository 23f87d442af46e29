/*
 * Checks that JSON is read and written as JavaScript would do it: number texts, member order,
 * escapes and indentation. It also pins the nesting bound, which the parser applies strictly and
 * the writer more loosely, and the behaviour of objects with many members. Most tests parse a text
 * and compare what the writer or a lookup gives back.
 */
#include "core/util/json.hpp"
#include "core/util/error.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

namespace korvella {
namespace {

TEST(FormatJsNumber, MatchesJavaScriptNumberToString) {
  struct Case {
    double value;
    const char* expected;
  };
  // The table covers both sides of the switch to exponents: 0.000001 and 1e20 are written out,
  // while 1e-7 and 1e21 are not. Negative zero loses its sign, and values JSON can't express
  // become null.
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
  // "0" and "10" are index keys and move to the front in numeric order, in nested objects too.
  // "01" has a leading zero, so it is an ordinary name and keeps its place after "a".
  EXPECT_EQ(stringifyJs(value), R"({"0":[],"10":2,"b":1,"a":{"1":null,"2":true},"01":3,"x":{}})");
  EXPECT_EQ(stringifyJs(parseJson(R"({"a":[1,{"b":2.0}]})"), 2),
            "{\n  \"a\": [\n    1,\n    {\n      \"b\": 2\n    }\n  ]\n}");
}

TEST(StringifyJs, EscapesOnlyWhatJavaScriptEscapes) {
  Json text = std::string("q\"b\\\b\f\n\r\t\x01\x1f/é\u2028😀");
  EXPECT_EQ(stringifyJs(text), "\"q\\\"b\\\\\\b\\f\\n\\r\\t\\u0001\\u001f/é\u2028😀\"");
}

TEST(StringifyJs, WritesUnsafeIntegersAsJavaScriptDoubles) {
  // The integer is past 2^53, so it is rounded to the nearest double and printed with that
  // double's shortest digits, padded with zeros. The next value is 2^53 - 1 and stays exact.
  EXPECT_EQ(stringifyJs(parseJson("12345678901234567890")), "12345678901234567000");
  EXPECT_EQ(stringifyJs(parseJson("9007199254740991")), "9007199254740991");
}

TEST(ParseJson, RefusesTextThatIsNotJson) {
  EXPECT_THROW(parseJson("{"), Error);
  EXPECT_TRUE(tryParseJson("nope").is_discarded());
}

// Wraps the inner text in that many arrays: nested(2, "1") gives [[1]].
std::string nested(std::size_t depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Deep texts are refused before parsing: the writer, copies and comparisons of a parsed value
// recurse, and an indented reply grows with the square of the depth.
TEST(ParseJson, RefusesNestingPastTheBound) {
  const std::string refusal = "Invalid JSON: nested more than 1000 levels deep";
  struct Case {
    std::string text;
    bool refused;
  };
  // The bound counts arrays and objects together: 999 arrays around an object holding an array
  // make 1,001 levels and are refused. In the last case the key ends in an escaped backslash, so
  // the quote after it closes the key, and 1 + 999 levels are accepted.
  const Case cases[] = {
      {nested(1000), false},
      {nested(1001), true},
      {nested(999, "{\"a\":[]}"), true},
      {nested(100000), true},
      {std::string(100000, '{'), true},
      // Brackets inside texts are no nesting, escaped quotes included.
      {"[\"" + std::string(5000, '[') + "\\\"" + std::string(5000, '{') + "\"]", false},
      {"{\"k\\\\\":" + nested(999) + "}", false},
  };
  for (const auto& c : cases) {
    std::string shown = c.text.substr(0, 30);
    EXPECT_EQ(nestedDeeperThan(c.text), c.refused) << shown;
    EXPECT_EQ(tryParseJson(c.text).is_discarded(), c.refused) << shown;
    if (!c.refused) {
      EXPECT_NO_THROW(parseJson(c.text)) << shown;
      continue;
    }
    try {
      parseJson(c.text);
      ADD_FAILURE() << shown << " was parsed";
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), refusal) << shown;
    }
  }
}

TEST(StringifyJs, RefusesAValueNestedFarPastTheBoundInsteadOfOverflowing) {
  Json deep = Json::array();
  // Built by hand, since parseJson would refuse such a text: 2,005 wraps around an empty array
  // make 2,006 levels.
  for (int i = 0; i < 2 * 1000 + 5; ++i) deep = Json::array({std::move(deep)});
  EXPECT_THROW(stringifyJs(deep), Error);
  // One object around 1,000 arrays is 1,001 levels, more than the parser takes, yet it must still
  // be written so that a reply can carry any parsed value. The arrays add 1,000 opening and 1,000
  // closing brackets.
  Json wrapped = Json{{"ok", true}, {"value", parseJson(nested(1000))}};
  EXPECT_EQ(stringifyJs(wrapped).size(), std::string(R"({"ok":true,"value":})").size() + 2000);
}

// An object keeps JavaScript's member order and finds members in constant time: 100,000 keys
// took half a minute with a walk through the list per key.
TEST(JsonObject, ParsesManyKeysInLinearTimeKeepingTheirOrder) {
  // Names count down while values count up, so the member k<n> holds 99999 - n; k6 holds 99993,
  // for example. Insertion order therefore differs from numeric order.
  std::string text = "{";
  for (int i = 0; i < 100000; ++i)
    text += (i ? ",\"k" : "\"k") + std::to_string(99999 - i) + "\":" + std::to_string(i);
  text += "}";
  auto start = std::chrono::steady_clock::now();
  Json object = parseJson(text);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  RecordProperty("parse_ms", static_cast<int>(took.count()));
  // This is wall-clock time, so a heavily loaded machine can also push it over the limit.
  EXPECT_LT(took.count(), 1000) << "100,000 keys took " << took.count() << " ms";
  ASSERT_EQ(object.size(), 100000u);
  EXPECT_EQ(object.begin().key(), "k99999");
  EXPECT_EQ(object["k0"], 99999);
  EXPECT_EQ(object.find("k50000").value(), 49999);

  // Removing a member keeps the order of the others and every lookup right.
  object.erase("k99999");
  object.erase(object.find("k5"));
  EXPECT_EQ(object.begin().key(), "k99998");
  EXPECT_FALSE(object.contains("k5"));
  EXPECT_EQ(object["k6"], 99993);
  EXPECT_EQ(object.size(), 99998u);
  // A name that was removed and set again counts as new and goes to the end.
  object["k5"] = "back";
  EXPECT_EQ((--object.end()).key(), "k5");

  Json copy = object;
  EXPECT_EQ(copy, object);
  // Changing the copy must leave the original alone, which the inequality below shows.
  copy["k7"] = 0;
  EXPECT_NE(copy, object);
  EXPECT_EQ(copy.at("k8"), 99991);
  copy.clear();
  EXPECT_FALSE(copy.contains("k8"));
}

TEST(JsonObject, ADuplicatedNameKeepsItsFirstPlaceAndItsLastValueAsJavaScriptDoes) {
  std::string text = "{\"b\":1,\"a\":2";
  // Forty fillers make 42 distinct names, so the rule is checked on a larger object here and on
  // one of two members below.
  for (int i = 0; i < 40; ++i) text += ",\"x" + std::to_string(i) + "\":0";
  text += ",\"b\":3}";
  Json object = parseJson(text);
  EXPECT_EQ(object.begin().key(), "b");
  EXPECT_EQ(object["b"], 3);
  EXPECT_EQ(object.size(), 42u);
  EXPECT_EQ(stringifyJs(parseJson(R"({"b":1,"a":2,"b":3})")), R"({"b":3,"a":2})");
}

}  // namespace
}  // namespace korvella
