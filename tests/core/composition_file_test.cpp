/*
 * Pins down the text format of a composition file: a front matter header with the settings, then
 * messages introduced by role lines, whose bodies hold texts and images. Settings and messages are
 * serialized and parsed back in memory, hand-written input is parsed directly, and the last test
 * does the same through real files in a data folder. Several cases record what the format loses or
 * changes on the way, so the parsed result is often meant to differ from what was written.
 */
#include "core/files/composition_file.hpp"
#include "core/files/file_io.hpp"
#include "core/util/error.hpp"
#include "tests/core/support/data_folder_fixture.hpp"

#include <gtest/gtest.h>

namespace korvella {
namespace {

namespace fs = std::filesystem;

// Fixed times keep the serialized text the same on each run, so whole files can be compared as
// strings.
constexpr const char* kCreated = "2025-03-01T10:00:00.000Z";
constexpr const char* kUpdated = "2025-03-02T11:30:00.500Z";

Json text(const std::string& value) { return {{"type", "text"}, {"text", value}}; }
Json image(const std::string& url, const char* detail = nullptr) {
  Json part = {{"type", "image_url"}, {"image_url", {{"url", url}}}};
  // The test is on the pointer, not the text: an empty string still adds a detail key, which the
  // round trip cases use to show that an empty detail is dropped.
  if (detail) part["image_url"]["detail"] = detail;
  return part;
}

// Sets the two times and leaves the other settings at the type's own defaults, so a test changes
// just the fields it is about.
CompositionSettings defaults() {
  CompositionSettings settings;
  settings.created = kCreated;
  settings.updated = kUpdated;
  return settings;
}

// Works on strings alone, without a file. The header is written and parsed too, but its settings
// are discarded.
std::vector<ParsedMessage> roundTrip(const std::vector<ParsedMessage>& messages) {
  return parseCompositionFile(serializeCompositionFile(defaults(), messages)).messages;
}

void expectMessages(const std::vector<ParsedMessage>& actual, const std::vector<ParsedMessage>& expected,
                    const std::string& note) {
  // A fatal check leaves this helper at once, so the loop below cannot index past the end of the
  // shorter list. The calling test carries on with its next case.
  ASSERT_EQ(actual.size(), expected.size()) << note;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].role, expected[i].role) << note;
    EXPECT_EQ(actual[i].content, expected[i].content) << note << ": " << actual[i].content.dump();
  }
}

TEST(CompositionFile, WritesTheWholeFile) {
  CompositionSettings settings = defaults();
  settings.model = "openai/gpt-4o:free";
  settings.temperature = 0.7;
  settings.max_tokens = 1024;
  settings.response_format = "answer";
  settings.tools = {{"search", true}, {"calc", false}};
  // The count is a string of digits. The expected file has it in quotes, so that it reads back as
  // the string and not as the number 5.
  settings.variables = {{"name", "Ada"}, {"count", "5"}};
  std::vector<ParsedMessage> messages = {
      {"system", Json::array({text("Be brief.")})},
      {"user", Json::array({text("First"), text("Second"), image("korvella-image:cat.png", "low")})},
      {"assistant", Json::array()},
  };
  // Besides the wording, this fixes the order of the keys, the quoting and the blank lines. top_p
  // was left at its default of 1 and has no line. Tools stay in the order they were added, search
  // before calc. A part line separates the two texts, while the image needs none.
  EXPECT_EQ(serializeCompositionFile(settings, messages),
            "---\n"
            "model: 'openai/gpt-4o:free'\n"
            "temperature: 0.7\n"
            "max_tokens: 1024\n"
            "response_format: answer\n"
            "tools:\n  search: true\n  calc: false\n"
            "variables:\n  name: Ada\n  count: '5'\n"
            "created: '2025-03-01T10:00:00.000Z'\n"
            "updated: '2025-03-02T11:30:00.500Z'\n"
            "---\n"
            "\n"
            "<!-- role: system -->\n\nBe brief.\n"
            "<!-- role: user -->\n\nFirst\n\n<!-- part -->\n\nSecond\n\n"
            "<!-- image url=\"korvella-image:cat.png\" detail=\"low\" -->\n"
            "<!-- role: assistant -->\n\n\n");
  ParsedComposition back = parseCompositionFile(serializeCompositionFile(settings, messages));
  EXPECT_EQ(back.settings.model, "openai/gpt-4o:free");
  EXPECT_EQ(back.settings.temperature, 0.7);
  // The file has no top_p line, so this value comes from the parser's default.
  EXPECT_EQ(back.settings.top_p, 1);
  EXPECT_EQ(back.settings.max_tokens, 1024);
  EXPECT_EQ(back.settings.response_format, "answer");
  EXPECT_EQ(back.settings.tools, settings.tools);
  EXPECT_EQ(back.settings.variables, settings.variables);
  EXPECT_EQ(back.settings.created, kCreated);
  EXPECT_EQ(back.settings.updated, kUpdated);
}

TEST(CompositionFile, DefaultSettingsWriteOnlyTheTimesAndReadBack) {
  std::string file = serializeCompositionFile(defaults(), {});
  EXPECT_EQ(file, "---\ncreated: '2025-03-01T10:00:00.000Z'\nupdated: '2025-03-02T11:30:00.500Z'\n---\n\n\n");
  ParsedComposition back = parseCompositionFile(file);
  EXPECT_EQ(back.settings.model, "");
  EXPECT_EQ(back.settings.temperature, 1);
  EXPECT_EQ(back.settings.top_p, 1);
  // Null means that no limit was set, which differs from a limit of 0; the next test keeps the two
  // apart.
  EXPECT_TRUE(back.settings.max_tokens.is_null());
  EXPECT_TRUE(back.settings.response_format.is_null());
  EXPECT_EQ(back.settings.tools, Json::object());
  EXPECT_EQ(back.settings.variables, Json::object());
  EXPECT_TRUE(back.messages.empty());
}

// These values are easily mistaken for missing ones. If the serializer skipped them as empty,
// top_p would read back as 1 instead of 0, and the limit and the format name as null.
TEST(CompositionFile, ZerosAndTheEmptyFormatNameSurvive) {
  CompositionSettings settings = defaults();
  settings.temperature = 0;
  settings.top_p = 0;
  settings.max_tokens = 0;
  settings.response_format = "";
  std::string file = serializeCompositionFile(settings, {});
  // One search over four adjoining lines also checks their order and that nothing is written
  // between them.
  EXPECT_NE(file.find("temperature: 0\ntop_p: 0\nmax_tokens: 0\nresponse_format: ''\n"), std::string::npos);
  ParsedComposition back = parseCompositionFile(file);
  EXPECT_EQ(back.settings.temperature, 0);
  EXPECT_EQ(back.settings.top_p, 0);
  EXPECT_EQ(back.settings.max_tokens, 0);
  EXPECT_EQ(back.settings.response_format, "");
}

TEST(CompositionFile, ReadsHandWrittenHeadersWithoutTypeChecks) {
  ParsedComposition parsed = parseCompositionFile(
      "---\nmodel: 123\ntemperature: ~\nvariables:\n  n: 5\n  s: text\ntools:\n  nosuchtool: true\n"
      "created: 2025-03-01\n---\n");
  EXPECT_EQ(parsed.settings.model, 123);
  // A null in the header counts as a missing key, so the default of 1 applies.
  EXPECT_EQ(parsed.settings.temperature, 1);
  EXPECT_EQ(parsed.settings.variables, parseJson(R"({"n":5,"s":"text"})"));
  EXPECT_EQ(parsed.settings.tools, parseJson(R"({"nosuchtool":true})"));
  // A bare date is completed to midnight UTC in the same form as the written times.
  EXPECT_EQ(parsed.settings.created, "2025-03-01T00:00:00.000Z");
  // The header has no updated time, so the parser supplies one. Its value is not known here, so
  // just the length is checked: 24 characters, as in 2025-03-01T10:00:00.000Z.
  EXPECT_EQ(parsed.settings.updated.size(), 24u);
  // Unlike 123 above, which is kept as a number, these four values all end as an empty model name.
  for (const char* model : {"false", "''", "~", "0"}) {
    EXPECT_EQ(parseCompositionFile(std::string("---\nmodel: ") + model + "\n---\n").settings.model, "")
        << model;
  }
  // A value that is not a mapping is replaced by an empty object instead of failing the whole
  // file.
  EXPECT_EQ(parseCompositionFile("---\ntools: yes\nvariables: [a]\n---\n").settings.tools, Json::object());
}

TEST(CompositionFile, MessagesRoundTripAsTheFormatAllows) {
  // Both sides are spelled out because they may differ: read holds what comes back after written
  // has gone through the file text.
  struct Case {
    const char* note;
    std::vector<ParsedMessage> written;
    std::vector<ParsedMessage> read;
  };
  // Text is written without escaping, so a line inside it that looks like a part, image or role
  // line takes effect when read. Texts are trimmed, and one left empty among several disappears:
  // a, two blanks, an empty text and b come back as a and b. A message without parts comes back
  // with one empty text.
  const Case cases[] = {
      {"a lone text is trimmed",
       {{"user", Json::array({text("  \n padded \n\n")})}},
       {{"user", Json::array({text("padded")})}}},
      {"no parts read as one empty text",
       {{"assistant", Json::array()}},
       {{"assistant", Json::array({text("")})}}},
      {"two texts stay two",
       {{"user", Json::array({text(" one "), text("two\n")})}},
       {{"user", Json::array({text("one"), text("two")})}}},
      {"a text between images needs no delimiter",
       {{"user", Json::array({image("https://x/a.png"), text("middle"), image("data:image/png;base64,AA")})}},
       {{"user",
         Json::array({image("https://x/a.png"), text("middle"), image("data:image/png;base64,AA")})}}},
      {"empty texts among several are lost",
       {{"user", Json::array({text("a"), text("  "), text(""), text("b")})}},
       {{"user", Json::array({text("a"), text("b")})}}},
      {"details are kept",
       {{"user", Json::array({image("u1", "auto"), image("u2", "low"), image("u3", "high"), image("u4"),
                              image("u5", "")})}},
       {{"user", Json::array({image("u1", "auto"), image("u2", "low"), image("u3", "high"), image("u4"),
                              image("u5")})}}},
      {"an empty URL is still an image",
       {{"user", Json::array({image("")})}},
       {{"user", Json::array({image("")})}}},
      {"a delimiter line inside a text splits it",
       {{"user", Json::array({text("a\n<!-- part -->\nb")})}},
       {{"user", Json::array({text("a"), text("b")})}}},
      {"an image line inside a text splits it",
       {{"user", Json::array({text("a\n<!-- image url=\"u\" -->\nb")})}},
       {{"user", Json::array({text("a"), image("u"), text("b")})}}},
      {"a role line inside a text starts a message",
       {{"user", Json::array({text("a\n<!-- role: assistant -->\nb")})}},
       {{"user", Json::array({text("a")})}, {"assistant", Json::array({text("b")})}}},
      {"a URL with a double quote comes back as text",
       {{"user", Json::array({image("say\"hi")})}},
       {{"user", Json::array({text("<!-- image url=\"say\"hi\" -->")})}}},
      {"roles and order kept",
       {{"system", Json::array({text("s")})},
        {"user", Json::array({text("u")})},
        {"assistant", Json::array({text("a")})},
        {"user", Json::array({text("u2")})}},
       {{"system", Json::array({text("s")})},
        {"user", Json::array({text("u")})},
        {"assistant", Json::array({text("a")})},
        {"user", Json::array({text("u2")})}}},
  };
  for (const auto& c : cases) expectMessages(roundTrip(c.written), c.read, c.note);
}

TEST(ParseContentParts, FollowsTheBodySyntax) {
  struct Case {
    const char* body;
    const char* parts;  // JSON
  };
  // A mark has to fill its line exactly; a space before or after it turns the line into plain
  // text, which is then trimmed. A detail needs white space before it and at least one character
  // inside its quotes. An empty body gives one empty text, yet a body of nothing but part lines
  // gives no parts.
  const Case cases[] = {
      {"", R"([{"type":"text","text":""}])"},
      {"\n  hello  \n", R"([{"type":"text","text":"hello"}])"},
      {"a\n<!-- part -->", R"([{"type":"text","text":"a"}])"},
      {"<!-- part -->\n<!-- part -->", "[]"},
      {"a\r\n<!-- part -->\r\nb\r\n", R"([{"type":"text","text":"a"},{"type":"text","text":"b"}])"},
      {"<!-- image url=\"u\"   detail=\"x y\" -->",
       R"([{"type":"image_url","image_url":{"url":"u","detail":"x y"}}])"},
      {"<!-- image url=\"u\"\tdetail=\"low\" -->",
       R"([{"type":"image_url","image_url":{"url":"u","detail":"low"}}])"},
      {"<!-- image url=\"u\" detail=\"\" -->",
       R"([{"type":"text","text":"<!-- image url=\"u\" detail=\"\" -->"}])"},
      {"<!-- image url=\"u\"detail=\"low\" -->",
       R"([{"type":"text","text":"<!-- image url=\"u\"detail=\"low\" -->"}])"},
      {"<!-- image url=\"u\" -->x", R"([{"type":"text","text":"<!-- image url=\"u\" -->x"}])"},
      {" <!-- part -->", R"([{"type":"text","text":"<!-- part -->"}])"},
      {"<!-- part --> ", R"([{"type":"text","text":"<!-- part -->"}])"},
  };
  // Comparing parsed JSON makes the spacing of the expected strings irrelevant.
  for (const auto& c : cases) EXPECT_EQ(parseContentParts(c.body), parseJson(c.parts)) << c.body;
}

TEST(ParseCompositionFile, FindsRoleLinesOnly) {
  struct Case {
    const char* note;
    const char* text;
    std::vector<ParsedMessage> messages;
  };
  // A role line follows the same rule as the other marks and must stand alone. The role must also
  // be a known one: tool starts no message. Content before the first role line belongs to no
  // message and is dropped, and a missing header is no error.
  const Case cases[] = {
      {"text before the first role line is dropped",
       "# My title\n\n<!-- role: user -->\n\nhi\n",
       {{"user", Json::array({text("hi")})}}},
      {"no role lines, no messages", "---\ncreated: x\n---\njust text\n", {}},
      {"\\r\\n line ends",
       "---\r\ncreated: x\r\n---\r\n\r\n<!-- role: system -->\r\n\r\ns\r\n<!-- role: user -->\r\n\r\nu\r\n",
       {{"system", Json::array({text("s")})}, {"user", Json::array({text("u")})}}},
      {"a role line must stand alone",
       "<!-- role: user --> x\n <!-- role: user -->\n<!-- role: tool -->\n",
       {}},
      {"an empty last message", "<!-- role: user -->", {{"user", Json::array({text("")})}}},
      {"no header at all", "<!-- role: user -->\nhello", {{"user", Json::array({text("hello")})}}},
  };
  for (const auto& c : cases) expectMessages(parseCompositionFile(c.text).messages, c.messages, c.note);
}

TEST(ParseCompositionFile, FailsOnlyWhereTheFrontMatterFails) {
  // The unclosed bracket makes the header unreadable, and the error wins even though a valid
  // message follows.
  EXPECT_THROW(parseCompositionFile("---\nmodel: [\n---\n<!-- role: user -->\nx"), Error);
  EXPECT_THROW(parseCompositionFile("--- toml\nmodel = 1\n---\n"), Error);
  // Unfinished marks in the body are no error, in contrast to the broken headers above.
  EXPECT_NO_THROW(parseCompositionFile("<!-- role: user\n<!-- image url=\"\n-->"));
}

class CompositionFileTest : public test::PreparedDataFolderTest {};

TEST_F(CompositionFileTest, WritesReadsAndDeletesTheFile) {
  std::vector<ParsedMessage> messages = {
      {"user", Json::array({text("Hello"), image("korvella-image:a.png")})}};
  fs::path path = writeCompositionFile(folder, "my-comp", defaults(), messages);
  EXPECT_EQ(path, dir(ResourceKind::Composition) / "my-comp.md");
  // The file on disk must equal the serializer's output, so the string tests above hold for real
  // files too.
  EXPECT_EQ(files::readTextFile(path), serializeCompositionFile(defaults(), messages));
  CompositionFile file = readCompositionFile(path);
  EXPECT_EQ(file.name, "my-comp");
  expectMessages(file.parsed.messages, messages, "file");
  EXPECT_EQ(deleteCompositionFile(folder, "my-comp"), path);
  EXPECT_FALSE(fs::exists(path));
  // Deleting a file that is already gone succeeds and returns the same path, so a caller may
  // repeat the deletion.
  EXPECT_EQ(deleteCompositionFile(folder, "my-comp"), path);
  // This name would lead out of the compositions folder, so the write is refused.
  EXPECT_THROW(writeCompositionFile(folder, "../x", defaults(), messages), Error);
  // The file was deleted above; reading it must throw, not return an empty composition.
  EXPECT_THROW(readCompositionFile(path), Error);
}

}  // namespace
}  // namespace korvella
