/*
 * Pins down the JSON files that hold tools: the exact bytes written, what reading makes of
 * incomplete or damaged text, and which names and parameters are refused. Parameters travel as
 * JSON text in memory but are nested JSON on disk, so a write parses them and a read gives them
 * back compact. Tests of reading put raw bytes in place and parse them, while tests of writing
 * compare bytes or check that a refusal left the folder as it was.
 */
#include "core/files/tool_file.hpp"
#include "core/util/error.hpp"
#include "tests/core/support/data_folder_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvella {
namespace {

namespace fs = std::filesystem;
using test::PreparedDataFolderTest;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Digits are spelled as bracket ranges because \d is not part of POSIX extended syntax, which
// GoogleTest uses on Unix systems. MatchesRegex needs the whole text to match.
constexpr const char* kTimeText = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z";

class ToolFileTest : public PreparedDataFolderTest {
 protected:
  fs::path toolPath(const std::string& name) const { return base() / "tools" / (name + ".json"); }
  ToolFile readText(const std::string& text) {
    test::writeBytes(toolPath("t"), text);
    return readToolFile(folder, toolPath("t"));
  }
};

TEST_F(ToolFileTest, WritesTheGoldenText) {
  struct Case {
    const char* parameters;
    const char* expected;
  };
  // Numbers and keys come out as JavaScript would print them: 1.0 becomes 1, 1e-7 stays, and
  // integer-like keys move to the front in numeric order, so b, 10, 2 is written as 2, 10, b. An
  // empty array stays on one line, and no line break ends the file.
  const Case cases[] = {
      {R"({"type": "object"})",
       "{\n  \"description\": \"Looks it up\",\n  \"parameters\": {\n    \"type\": \"object\"\n  },\n"
       "  \"created\": \"2025-01-01T00:00:00.000Z\",\n  \"updated\": \"2025-01-02T00:00:00.000Z\"\n}"},
      {R"({"type":"object","properties":{"q":{"type":"string","enum":["a","b"]},"n":{"minimum":1.0,"multipleOf":1e-7}},"required":[]})",
       "{\n  \"description\": \"Looks it up\",\n  \"parameters\": {\n    \"type\": \"object\",\n"
       "    \"properties\": {\n      \"q\": {\n        \"type\": \"string\",\n        \"enum\": [\n"
       "          \"a\",\n          \"b\"\n        ]\n      },\n      \"n\": {\n        \"minimum\": 1,\n"
       "        \"multipleOf\": 1e-7\n      }\n    },\n    \"required\": []\n  },\n"
       "  \"created\": \"2025-01-01T00:00:00.000Z\",\n  \"updated\": \"2025-01-02T00:00:00.000Z\"\n}"},
      {R"({"b":1,"10":2,"2":3})",
       "{\n  \"description\": \"Looks it up\",\n  \"parameters\": {\n    \"2\": 3,\n    \"10\": 2,\n    "
       "\"b\": 1\n  },\n"
       "  \"created\": \"2025-01-01T00:00:00.000Z\",\n  \"updated\": \"2025-01-02T00:00:00.000Z\"\n}"},
  };
  for (const auto& c : cases) {
    fs::path path =
        writeToolFile(folder, "lookup",
                      {"Looks it up", c.parameters, "2025-01-01T00:00:00.000Z", "2025-01-02T00:00:00.000Z"});
    EXPECT_EQ(path, toolPath("lookup"));
    EXPECT_EQ(test::readBytes(path), c.expected) << c.parameters;
  }
}

TEST_F(ToolFileTest, RoundTripsWithCompactParameters) {
  // Quotes, a line break and a character beyond the basic plane test the escaping of the
  // description. The loose spacing and 2.50 show that parameters return as equal JSON, not as the
  // same text.
  ToolFileData data{"Say \"hi\"\nto 😀",
                    R"({ "type": "object", "properties": { "x": { "type": "number", "default": 2.50 } } })",
                    "2025-03-01T10:00:00.000Z", "2025-03-02T10:00:00.000Z"};
  fs::path path = writeToolFile(folder, "greet", data);
  ToolFile file = readToolFile(folder, path);
  EXPECT_EQ(file.name, "greet");
  EXPECT_EQ(file.description, data.description);
  EXPECT_EQ(file.parameters, R"({"type":"object","properties":{"x":{"type":"number","default":2.5}}})");
  EXPECT_EQ(file.created, data.created);
  EXPECT_EQ(file.updated, data.updated);
}

TEST_F(ToolFileTest, FillsDefaultsForMissingOrEmptyMembers) {
  struct Case {
    const char* text;
    const char* description;
    const char* parameters;
  };
  // Null and false parameters count as missing and become {}, but 0 is kept. A description that is
  // a number is read as its text, and a leading byte order mark is skipped.
  const Case cases[] = {
      {"{}", "", "{}"},
      {R"({"description":"","parameters":null})", "", "{}"},
      {R"({"description":null,"parameters":false})", "", "{}"},
      {R"({"description":"d","parameters":0})", "d", "0"},
      {R"({"description":5,"parameters":[1,{"a":true}]})", "5", R"([1,{"a":true}])"},
      {R"({"name":"other","description":"d","extra":1})", "d", "{}"},
      {"\xEF\xBB\xBF{\"description\":\"bom\"}", "bom", "{}"},
  };
  for (const auto& c : cases) {
    ToolFile file = readText(c.text);
    // The name comes from the file name; the "name" member in one of the cases has no effect.
    EXPECT_EQ(file.name, "t");
    EXPECT_EQ(file.description, c.description) << c.text;
    EXPECT_EQ(file.parameters, c.parameters) << c.text;
    EXPECT_THAT(file.created, MatchesRegex(kTimeText));
    EXPECT_THAT(file.updated, MatchesRegex(kTimeText));
  }
  // A time that is present is taken as it stands, without a check of its form.
  EXPECT_EQ(readText(R"({"created":"","updated":"u"})").updated, "u");
}

TEST_F(ToolFileTest, ReadsInvalidUtf8AsReplacementCharacters) {
  // The literal is split because b is a hex digit: "\xFFb" would be read as one escape.
  EXPECT_EQ(readText("{\"description\":\"a\xFF"
                     "b\"}")
                .description,
            "a\xEF\xBF\xBD"
            "b");
}

TEST_F(ToolFileTest, RefusesFilesThatAreNotAJsonObject) {
  struct Case {
    std::string text;
    const char* message;
  };
  // null parses as JSON but is no object, so it gets the second message. The depth limit holds for
  // the whole file as well as for a value inside a member.
  const Case cases[] = {
      {"{\"description\": ", "Invalid JSON"},
      {"", "Invalid JSON"},
      {"[1]", "The file does not hold a JSON object"},
      {"null", "The file does not hold a JSON object"},
      {std::string(5000, '[') + std::string(5000, ']'), "nested more than 1000 levels deep"},
      {"{\"parameters\":" + std::string(2000, '[') + std::string(2000, ']') + "}",
       "nested more than 1000 levels"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT([&] { readText(c.text); }, ::testing::ThrowsMessage<Error>(HasSubstr(c.message)))
        << c.text.substr(0, 40);
  }
}

TEST_F(ToolFileTest, RefusesParametersThatAreNotJsonBeforeWriting) {
  // Existing content shows that the parameters are parsed before the file is opened; opening it
  // for writing first would have emptied it.
  test::writeBytes(toolPath("keep"), "old");
  EXPECT_THAT(
      [&] {
        writeToolFile(folder, "keep", {"d", "{\"type\":", "c", "u"});
      },
      ::testing::ThrowsMessage<Error>(HasSubstr("Invalid JSON in the tool's parameters")));
  // Empty parameters are refused on writing, although a file that lacks them reads as {}.
  EXPECT_THROW(writeToolFile(folder, "new", {"d", "", "c", "u"}), Error);
  EXPECT_EQ(test::readBytes(toolPath("keep")), "old");
  EXPECT_FALSE(fs::exists(toolPath("new")));
}

TEST_F(ToolFileTest, RefusesHostileNamesBeforeTouchingAnyFile) {
  // The length 3 is needed for the name with a zero byte, since the literal alone would end after
  // "a".
  for (const std::string& name :
       std::vector<std::string>{"", "..", "../escape", "a/b", "a\\b", std::string("a\0b", 3)}) {
    EXPECT_THROW(writeToolFile(folder, name, {"d", "{}", "c", "u"}), Error) << name;
    EXPECT_THROW(deleteToolFile(folder, name), Error) << name;
  }
  // From the tools folder, "../escape" would land here.
  EXPECT_FALSE(fs::exists(base() / "escape.json"));
  EXPECT_TRUE(fs::is_empty(base() / "tools"));
}

TEST_F(ToolFileTest, DeletesTheFileAndReturnsItsPathEvenWhenItIsGone) {
  fs::path path = writeToolFile(folder, "gone", {"d", "{}", "c", "u"});
  EXPECT_EQ(deleteToolFile(folder, "gone"), path);
  EXPECT_FALSE(fs::exists(path));
  // Deleting a file that is already gone is no error and gives the same path.
  EXPECT_EQ(deleteToolFile(folder, "gone"), path);
}

TEST_F(ToolFileTest, FailsToWriteIntoAMissingFolder) {
  fs::remove_all(base() / "tools");
  EXPECT_THROW(writeToolFile(folder, "x", {"d", "{}", "c", "u"}), Error);
  // The failed write must not bring the folder back.
  EXPECT_FALSE(fs::exists(base() / "tools"));
}

TEST_F(ToolFileTest, GivesTheRecordAsJsonInFieldOrder) {
  // Comparing text rather than objects makes the member order count. Parameters stay a string
  // here, unlike in the file.
  EXPECT_EQ(stringifyJs(toJson(ToolFile{"n", "d", "{}", "c", "u"})),
            R"({"name":"n","description":"d","parameters":"{}","created":"c","updated":"u"})");
}

}  // namespace
}  // namespace korvella
