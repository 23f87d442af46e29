/*
 * Pins both directions of the text exchange between page and host. parseInvokeMessage turns a JSON
 * request into command, arguments and origin, or throws Error; the reply functions wrap a value or
 * an error in a JSON envelope. The cases share no state. Refusal texts are compared whole, so a
 * change of wording fails here as well as a change of rule.
 */
#include "src/bridge/bridge_message.hpp"

#include "core/util/error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvella {
namespace {

TEST(ParseInvokeMessage, ReadsCommandArgumentsAndOrigin) {
  InvokeMessage m = parseInvokeMessage(
      R"({"id":3,"cmd":"plugin:core|getBlocks","args":{"a":[1]},"origin":"korvella://app"})");
  EXPECT_EQ(m.command, "plugin:core|getBlocks");
  EXPECT_EQ(m.args, Json::parse(R"({"a":[1]})"));
  EXPECT_EQ(m.origin, "korvella://app");
  // args left out (invoke(cmd) with no arguments) or null: an empty object.
  EXPECT_EQ(parseInvokeMessage(R"({"id":1,"cmd":"plugin:window|close","origin":"korvella://app"})").args,
            Json::object());
  // This message has no "id" and is still read, so an id is not a condition for parsing.
  EXPECT_EQ(parseInvokeMessage(R"({"cmd":"x","args":null,"origin":"o"})").args, Json::object());
}

TEST(ParseInvokeMessage, RefusesMalformedMessages) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Each text has a single fault, so these cases do not fix the order in which the fields are
  // checked. Text that cannot be parsed ("[") and valid JSON of another kind ("[1]") give the same
  // message.
  const Case cases[] = {
      {"", "Invalid bridge message: not a JSON object"},
      {"[1]", "Invalid bridge message: not a JSON object"},
      {R"({"cmd":7,"origin":"o"})", "Invalid bridge message: \"cmd\" must be a text"},
      {R"({"origin":"o"})", "Invalid bridge message: \"cmd\" must be a text"},
      {R"({"cmd":"c","args":[1,2],"origin":"o"})",
       "Invalid bridge message: \"args\" must be an object of named arguments"},
      {R"({"cmd":"c","args":"x","origin":"o"})",
       "Invalid bridge message: \"args\" must be an object of named arguments"},
      {R"({"cmd":"c"})", "Invalid bridge message: \"origin\" must be a text"},
      {"[", "Invalid bridge message: not a JSON object"},
  };
  for (const auto& c : cases) {
    try {
      parseInvokeMessage(c.text);
      // A non-fatal failure lets the loop go on to the remaining cases. An exception of another
      // type than Error is not caught here and fails the whole test.
      ADD_FAILURE() << c.text << " was accepted";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.error) << c.text;
    }
  }
}

TEST(ParseInvokeMessage, RefusesArgumentsNestedPastTheBoundWithoutParsingThem) {
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  try {
    // The brackets balance and the other fields are valid, so depth is the one reason to refuse:
    // 100000 arrays against a bound of 1000.
    parseInvokeMessage(R"({"cmd":"plugin:core|getBlocks","args":{"a":)" + deep + R"(},"origin":"o"})");
    ADD_FAILURE() << "accepted";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Invalid bridge message: the arguments are nested more than 1000 levels deep");
  }
}

TEST(ParseInvokeMessage, RefusesAMessageLargerThan64MegabytesBeforeParsingIt) {
  std::string head = R"({"cmd":"plugin:core|createBlock","origin":"o","args":{"content":")";
  std::string tail = R"("}})";
  // The padding is the limit less head and tail, so the message is exactly kMaxInvokeMessageBytes
  // long. It must be accepted: the limit itself is still allowed.
  std::string largest = head + std::string(kMaxInvokeMessageBytes - head.size() - tail.size(), 'x') + tail;
  EXPECT_EQ(parseInvokeMessage(largest).command, "plugin:core|createBlock");
  try {
    // Dropping the head from the largest message and putting head and one more "x" in front gives
    // valid JSON one byte over the limit.
    parseInvokeMessage(head + "x" + largest.substr(head.size()));
    ADD_FAILURE() << "accepted";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Invalid bridge message: larger than 64 MB");
  }
}

// The literals below are split before the "b" because a hex escape takes every hex digit that
// follows, and "b" is one.
TEST(ReplyText, CarriesTheValueOrThePlainError) {
  EXPECT_EQ(replyText(true, Json(nullptr)), R"({"ok":true,"value":null})");
  // The value is written anew, not copied from its source text: "1" comes out ahead of "b", and
  // 1.0 becomes 1.
  EXPECT_EQ(replyText(true, Json::parse(R"({"b":1.0,"1":"x"})")), R"({"ok":true,"value":{"1":"x","b":1}})");
  EXPECT_EQ(replyText(false, Json("Name already in use")), R"({"ok":false,"error":"Name already in use"})");
  // Text that is not UTF-8 reaches the page as replacement characters, never as broken JSON.
  EXPECT_EQ(replyText(true, Json(std::string("a\xff"
                                             "b"))),
            "{\"ok\":true,\"value\":\"a\xEF\xBF\xBD"
            "b\"}");
}

// The bridge hands a list's own text over to become the reply: the same bytes as the copying
// form, whether or not its buffer has room for the reply around it, and with invalid bytes replaced.
TEST(ReplyText, OfAValueTextGivenOverIsTheSameAsOfACopy) {
  struct Case {
    const char* what;
    std::string value;
    std::size_t capacity;
  };
  const std::vector<Case> cases = {
      {"no room", R"([{"id":"a"}])", 0},
      {"room", R"([{"id":"a"}])", 4096},
      {"empty list", "[]", 64},
      {"invalid UTF-8", "[\"a\xff\"]", 64},
      {"invalid UTF-8, no room", "[\"a\xc3\"]", 0},
  };
  for (const Case& c : cases) {
    std::string given = c.value;
    given.reserve(c.capacity);
    // The moved string selects the form that takes the buffer over, the string_view the copying
    // one. c.value stays intact for the second call because only the copy in given is moved from.
    EXPECT_EQ(replyTextOfValueText(std::move(given)), replyTextOfValueText(std::string_view(c.value)))
        << c.what;
  }
  // The loop only compares the two forms with each other; these fixed texts catch a mistake that
  // both would share.
  EXPECT_EQ(replyTextOfValueText(std::string("[\"a\xff\"]")), "{\"ok\":true,\"value\":[\"a\xEF\xBF\xBD\"]}");
  EXPECT_EQ(replyTextOfValueText(std::string("[1]")), R"({"ok":true,"value":[1]})");
}

}  // namespace
}  // namespace korvella
