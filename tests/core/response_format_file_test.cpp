/*
 * Pins down the JSON file behind a response format: the exact text written, what comes back when
 * it is read, and how broken input fails. Content goes in and comes out as compact JSON text but
 * is laid out with two-space indentation inside the file, next to the two timestamps. Writing and
 * deleting go by name, reading by path.
 */
#include "core/files/response_format_file.hpp"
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

class ResponseFormatFileTest : public PreparedDataFolderTest {
 protected:
  // Spells out the folder and the extension instead of asking the code under test, so a change of
  // location shows up as a failure.
  fs::path formatPath(const std::string& name) const {
    return base() / "response-formats" / (name + ".json");
  }
};

TEST_F(ResponseFormatFileTest, WritesTheGoldenTextAndReadsItBackCompact) {
  // The content is parsed and printed again, not copied: 1.5e2 goes in, and 150 stands both in the
  // file and in the text read back.
  fs::path path =
      writeResponseFormatFile(folder, "person",
                              {R"({"type":"object","properties":{"age":{"type":"integer","maximum":1.5e2}}})",
                               "2025-01-01T00:00:00.000Z", "2025-01-02T00:00:00.000Z"});
  EXPECT_EQ(path, formatPath("person"));
  EXPECT_EQ(test::readBytes(path),
            "{\n  \"content\": {\n    \"type\": \"object\",\n    \"properties\": {\n      \"age\": {\n"
            "        \"type\": \"integer\",\n        \"maximum\": 150\n      }\n    }\n  },\n"
            "  \"created\": \"2025-01-01T00:00:00.000Z\",\n  \"updated\": \"2025-01-02T00:00:00.000Z\"\n}");
  ResponseFormatFile file = readResponseFormatFile(folder, path);
  EXPECT_EQ(file.name, "person");
  EXPECT_EQ(file.content, R"({"type":"object","properties":{"age":{"type":"integer","maximum":150}}})");
  EXPECT_EQ(file.created, "2025-01-01T00:00:00.000Z");
  EXPECT_EQ(file.updated, "2025-01-02T00:00:00.000Z");
}

TEST_F(ResponseFormatFileTest, FillsDefaultsForMissingMembers) {
  // Missing, null and false content all become an empty object, but a string is kept as JSON text,
  // quotes included. The last case shows that a small number keeps its exponent form.
  const std::pair<const char*, const char*> cases[] = {
      {"{}", "{}"},
      {R"({"content":null})", "{}"},
      {R"({"content":false})", "{}"},
      {R"({"content":"text"})", R"("text")"},
      {R"({"content":{"a":1e-7}})", R"({"a":1e-7})"},
  };
  for (const auto& [text, content] : cases) {
    test::writeBytes(formatPath("f"), text);
    ResponseFormatFile file = readResponseFormatFile(folder, formatPath("f"));
    EXPECT_EQ(file.content, content) << text;
    // None of the files has a created time, so the reader supplies one. Its value cannot be known
    // here, only its shape: date, T, time, three digits of milliseconds, Z.
    EXPECT_THAT(file.created, MatchesRegex("[0-9-]{10}T[0-9:]{8}\\.[0-9]{3}Z"));
  }
}

TEST_F(ResponseFormatFileTest, RefusesBrokenFilesAndBrokenContent) {
  test::writeBytes(formatPath("broken"), "{\"content\": {");
  EXPECT_THAT([&] { readResponseFormatFile(folder, formatPath("broken")); },
              ::testing::ThrowsMessage<Error>(HasSubstr("Invalid JSON")));
  EXPECT_THAT(
      [&] {
        writeResponseFormatFile(folder, "broken", {"{", "c", "u"});
      },
      ::testing::ThrowsMessage<Error>(HasSubstr("Invalid JSON in the response format's schema")));
  // The schema "{" has to be refused before the file is opened for writing; otherwise the text
  // already there would be lost.
  EXPECT_EQ(test::readBytes(formatPath("broken")), "{\"content\": {");
  // A name with path parts would place the file outside the response-formats folder.
  EXPECT_THROW(writeResponseFormatFile(folder, "../x", {"{}", "c", "u"}), Error);
}

TEST_F(ResponseFormatFileTest, DeletesTheFileAndReturnsItsPathEvenWhenItIsGone) {
  fs::path path = writeResponseFormatFile(folder, "f", {"{}", "c", "u"});
  EXPECT_EQ(deleteResponseFormatFile(folder, "f"), path);
  EXPECT_FALSE(fs::exists(path));
  // The second delete finds nothing, yet gives the same path, so a caller can go on using the
  // result without checking for the file.
  EXPECT_EQ(deleteResponseFormatFile(folder, "f"), path);
}

}  // namespace
}  // namespace korvella
