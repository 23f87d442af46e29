// The resource commands as the page calls them: argument shapes, Base64 image bytes, and calls
// refused before anything is written.

#include "core/app/commands.hpp"
#include "core/context/command_registry.hpp"
#include "core/files/file_io.hpp"
#include "core/storage/queries.hpp"
#include "tests/core/support/run_awaitable.hpp"
#include "tests/core/support/services_fixture.hpp"

#include <gtest/gtest.h>

namespace korvella {
namespace {

namespace fs = std::filesystem;

using ResourceCommandsTest = test::CommandsTest;

// Ids come out of the create results and go into the later calls, so a create that returned the
// wrong row would also fail further down. Arguments are camelCase (spaceId, chunkSize), while the
// returned rows carry column names (chunk_size).
TEST_F(ResourceCommandsTest, CreatesUpdatesAndDeletesByNamedArguments) {
  // The content argument is left out, and the new block holds an empty text rather than null.
  Json block = call("createBlock", {{"name", "intro"}});
  EXPECT_EQ(block["content"], "");
  // An update answers null, so the new content has to be read back with a second call.
  EXPECT_TRUE(call("updateBlock", {{"id", block["id"]}, {"content", "Hello"}}).is_null());
  EXPECT_EQ(call("getBlockById", {{"id", block["id"]}})["content"], "Hello");
  Json tool = call("createTool", {{"name", "search"}, {"description", "d"}, {"parameters", "{}"}});
  call("updateTool", {{"id", tool["id"]}, {"description", "e"}, {"parameters", R"({"type":"object"})"}});
  Json space = call("createRagSpace", {{"name", "kb"}});
  Json document = call("createRagDocument", {{"spaceId", space["id"]},
                                             {"name", "doc"},
                                             {"content", "a b"},
                                             {"chunked", true},
                                             {"chunks", {"a", "b"}},
                                             {"chunkSize", 1}});
  EXPECT_EQ(document["chunk_size"], 1);
  // The inner rows are spelled Json::array because the JSON library takes a braced list of
  // string-led pairs for an object: {{"1", "2"}} would become {"1": "2"} instead of one row of two
  // cells.
  Json table =
      call("createCsv",
           {{"name", "t"}, {"headers", {"a", "b"}}, {"rows", Json::array({Json::array({"1", "2"})})}});
  // An empty row list empties the table, and the same call cuts the headers from two columns to
  // one.
  call("updateCsv", {{"id", table["id"]}, {"headers", {"a"}}, {"rows", Json::array()}});
  EXPECT_TRUE(call("getCsvRows", {{"csvId", table["id"]}}).empty());
  // A null row id asks for a new row; the table was empty, so the count goes from 0 to 1.
  call("updateCsv", {{"id", table["id"]}, {"headers", {"a"}}, {"rows", {{"x"}}}, {"rowIds", {nullptr}}});
  EXPECT_EQ(call("getCsvRows", {{"csvId", table["id"]}}).size(), 1u);
  // Rows may also come as one JSON text. No row ids are given here, and the rows y and z replace
  // the single x.
  call("updateCsv", {{"id", table["id"]}, {"headers", {"a"}}, {"rowsJson", R"([["y"],["z"]])"}});
  Json rows = call("getCsvRows", {{"csvId", table["id"]}});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]["cells"], "z");
  // Ids run parallel to the rows: [null, id of z] makes "new" a fresh row and rewrites z to "z2"
  // under its old id. No id names row y, so its id must not come back.
  call("updateCsv", {{"id", table["id"]},
                     {"headers", {"a"}},
                     {"rowsJson", R"([["new"],["z2"]])"},
                     {"rowIdsJson", Json::array({nullptr, rows[1]["id"]}).dump()}});
  Json kept = call("getCsvRows", {{"csvId", table["id"]}});
  EXPECT_EQ(kept[1]["id"], rows[1]["id"]);
  EXPECT_NE(kept[0]["id"], rows[0]["id"]);
  // "aaaa bbbb" takes 9 of the 10 characters and adding " cccc" would make 14, so the cut falls at
  // the space before cccc, and that space is dropped.
  EXPECT_EQ(call("chunkText", {{"text", "aaaa bbbb cccc"}, {"size", 10}}), Json({"aaaa bbbb", "cccc"}));
  // The size may be left out, and blanks around the text do not become part of the chunk.
  EXPECT_EQ(call("chunkText", {{"text", "  short  "}}), Json({"short"}));
  // The document stands before its space, so it is deleted while the space still exists.
  const std::pair<const char*, Json> deletes[] = {{"deleteBlock", block},
                                                  {"deleteTool", tool},
                                                  {"deleteRagDocument", document},
                                                  {"deleteRagSpace", space},
                                                  {"deleteCsv", table}};
  for (const auto& [name, row] : deletes) EXPECT_TRUE(call(name, {{"id", row["id"]}}).is_null()) << name;
  EXPECT_TRUE(call("getBlocks").empty() && call("getTools").empty() && call("getCsvs").empty());
}

// The url that addImage returns is what resolveImageUrl takes, while deleteImage needs the id
// inside imageResource.
TEST_F(ResourceCommandsTest, ImagesArriveAsBase64AndResolveToDataUris) {
  // The eight signature bytes of a PNG file.
  Json file = {{"name", "abc.png"}, {"type", "image/png"}, {"bytesBase64", "iVBORw0KGgo="}};
  Json added = call("addImage", {{"file", file}});
  EXPECT_FALSE(added["deduplicated"]);
  // Twelve Base64 characters are three groups of four, which is 9 bytes, less one for the single =
  // sign.
  EXPECT_EQ(added["imageResource"]["size_bytes"], 8);
  EXPECT_EQ(call("resolveImageUrl", {{"url", added["url"]}}), "data:image/png;base64,iVBORw0KGgo=");
  // An ordinary web address comes back unchanged.
  EXPECT_EQ(call("resolveImageUrl", {{"url", "https://example.com/a.png"}}), "https://example.com/a.png");
  // The same file again must not make a second image: the single delete below has to leave the
  // list empty.
  EXPECT_TRUE(call("addImage", {{"file", file}})["deduplicated"]);
  call("deleteImage", {{"id", added["imageResource"]["id"]}});
  EXPECT_TRUE(call("getImages").empty());
}

TEST_F(ResourceCommandsTest, MalformedCallsAreRefusedBeforeAnythingIsWritten) {
  // YWJ is three characters without padding, not a whole group of four.
  EXPECT_EQ(refusal("addImage", {{"file", {{"name", "a.png"}, {"bytesBase64", "YWJ"}}}}),
            "Invalid argument \"bytesBase64\": expected the file's bytes as padded standard Base64");
  EXPECT_EQ(refusal("addImage", {{"file", {{"name", "a.png"}}}}), "Missing argument \"bytesBase64\"");
  // Text longer than the Base64 form of the largest image is refused before it is decoded.
  std::string tooLong(4 * ((20 * 1024 * 1024 + 2) / 3) + 4, 'A');
  // 20 MB is 20971520 bytes, which need 6990507 groups or 27962028 characters. The text is one
  // group longer, and 'A' is a valid Base64 character, so its length is the reason for the
  // refusal.
  EXPECT_EQ(refusal("addImage", {{"file", {{"name", "big.png"}, {"bytesBase64", tooLong}}}}),
            "\"big.png\" is over the 20 MB limit for images");
  // The second row is the bare text "2", so the complaint is about the rows and not about a cell.
  EXPECT_EQ(refusal("createCsv",
                    {{"name", "t"}, {"headers", {"a"}}, {"rows", Json::array({Json::array({"1"}), "2"})}}),
            "Invalid argument \"rows\": expected a list of lists of texts");
  // JSON that parses but holds a wrong entry is reported under rows, although it arrived as
  // rowsJson.
  EXPECT_EQ(refusal("createCsv", {{"name", "t"}, {"headers", {"a"}}, {"rowsJson", "[[1]]"}}),
            "Invalid argument \"rows\": expected a list of texts");
  EXPECT_EQ(refusal("createCsv", {{"name", "t"}, {"headers", {"a"}}, {"rowsJson", "not json"}}),
            "Invalid argument \"rowsJson\": expected the JSON text of a list of lists of texts");
  EXPECT_EQ(refusal("createCsv", {{"name", "t"}, {"headers", {1}}, {"rows", Json::array()}}),
            "Invalid argument \"headers\": expected a list of texts");
  // This test creates no space "s", yet the message is about chunkSize: the shape of the arguments
  // is checked before the space is missed.
  EXPECT_EQ(refusal("createRagDocument", {{"spaceId", "s"},
                                          {"name", "d"},
                                          {"content", "x"},
                                          {"chunked", true},
                                          {"chunks", {"x"}},
                                          {"chunkSize", 2.5}}),
            "Invalid argument \"chunkSize\": expected a whole number");
  EXPECT_EQ(refusal("createTool", {{"name", "t"}, {"parameters", "{}"}}), "Missing argument \"description\"");
  // A resource written in spite of its refusal would leave a file in the folder of its kind.
  for (auto kind : {ResourceKind::Image, ResourceKind::Csv, ResourceKind::Tool}) {
    EXPECT_TRUE(fs::is_empty(dir(kind))) << resourceKindText(kind);
  }
  EXPECT_EQ(core.ignoreMarks().size(), 0u);
}

// The rows and row ids as JSON texts are read without a JSON value: each refusal names the first
// entry of the wrong kind, in order, and a text that is not JSON is refused as a whole.
TEST_F(ResourceCommandsTest, RowsAndRowIdsAsJsonTexts) {
  const char* const kNotRows =
      "Invalid argument \"rowsJson\": expected the JSON text of a list of lists of texts";
  const char* const kNotLists = "Invalid argument \"rows\": expected a list of lists of texts";
  const char* const kNotTexts = "Invalid argument \"rows\": expected a list of texts";
  // kNotRows covers a text that is no JSON list as a whole, including one cut off or followed by
  // more text. Inside a list the reading order decides: [[1], "2"] fails at the cell 1 before the
  // bare "2" is reached, while ["2", [1]] fails at the bare "2".
  const std::pair<const char*, const char*> rowCases[] = {
      {R"({"a": [["x"]]})", kNotRows},
      {R"("x")", kNotRows},
      {R"([["a"],)", kNotRows},
      {R"([["a"]] [])", kNotRows},
      {R"(["x"])", kNotLists},
      {R"([{"k": ["x"]}])", kNotLists},
      {R"([[1], "2"])", kNotTexts},
      {R"(["2", [1]])", kNotLists},
      {R"([[["x"]]])", kNotTexts},
      {R"([["a", null]])", kNotTexts},
      {R"([["a"], [{"b": 1}], 3])", kNotTexts},
  };
  for (const auto& [text, refusalText] : rowCases) {
    // These cases and the create after the loop share the name "t", so a refused call must not
    // leave a table of that name.
    EXPECT_EQ(refusal("createCsv", {{"name", "t"}, {"headers", {"a"}}, {"rowsJson", text}}), refusalText)
        << text;
  }
  Json table = call("createCsv", {{"name", "t"},
                                  {"headers", {"a", "b"}},
                                  {"rowsJson", R"([["q\"uote", "\u00e9\ud83d\ude00"], [], ["x,y"]])"}});
  Json rows = call("getCsvRows", {{"csvId", table["id"]}});
  ASSERT_EQ(rows.size(), 3u);
  // Cells are stored as one CSV record: the field with a quote is wrapped in quotes and its inner
  // quote doubled.
  EXPECT_EQ(rows[0]["cells"], "\"q\"\"uote\",\xC3\xA9\xF0\x9F\x98\x80");
  // A row without cells stays a row and is not padded to the two headers.
  EXPECT_EQ(rows[1]["cells"], "");
  EXPECT_EQ(rows[2]["cells"], "\"x,y\"");

  const char* const kNotIdsText =
      "Invalid argument \"rowIdsJson\": expected the JSON text of a list of texts or nulls";
  const char* const kNotIds = "Invalid argument \"rowIds\": expected a list of texts or nulls";
  // {} is valid JSON but no list, and [ is cut off, so both are refused as a whole. In [null,
  // ["x"]] the null is allowed and the nested list is what fails.
  const std::pair<const char*, const char*> idCases[] = {{"{}", kNotIdsText},
                                                         {"[", kNotIdsText},
                                                         {"[1]", kNotIds},
                                                         {R"([null, ["x"]])", kNotIds},
                                                         {"[true]", kNotIds}};
  for (const auto& [text, refusalText] : idCases) {
    // The rows are well formed in these calls, so the refusal can come only from the ids.
    Json args = {{"id", table["id"]}, {"headers", {"a"}}, {"rowsJson", "[[\"1\"]]"}, {"rowIdsJson", text}};
    EXPECT_EQ(refusal("updateCsv", args), refusalText) << text;
  }
  // Ids that name stored rows keep them; null makes a new row.
  Json ids = Json::array({rows[2]["id"], nullptr, rows[0]["id"]});
  // The old third row moves to the front and the old first row to the end with new cells. The old
  // middle row is named by no id, and the null between them makes a new row in its place.
  call("updateCsv", {{"id", table["id"]},
                     {"headers", {"a", "b"}},
                     {"rowsJson", R"([["x,y"], ["new"], ["first"]])"},
                     {"rowIdsJson", ids.dump()}});
  Json kept = call("getCsvRows", {{"csvId", table["id"]}});
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0]["id"], rows[2]["id"]);
  EXPECT_EQ(kept[2]["id"], rows[0]["id"]);
  EXPECT_EQ(kept[2]["cells"], "first");
  EXPECT_NE(kept[1]["id"], rows[1]["id"]);
}

TEST_F(ResourceCommandsTest, DataFolderCommands) {
  // The whole data folder goes, so ensureDirectories has to create the base folder as well as the
  // folders inside it.
  fs::remove_all(core.dataFolder().getBasePath());
  EXPECT_TRUE(call("ensureDirectories").is_null());
  EXPECT_TRUE(fs::is_directory(dir(ResourceKind::Csv)));
  // The kind is written in the singular, its folder in the plural.
  EXPECT_EQ(call("getResourceDir", {{"kind", "response-format"}}),
            (core.dataFolder().getBasePath() / "response-formats").string());
  EXPECT_EQ(refusal("getResourceDir", {{"kind", "schemas"}}), "Unknown resource kind \"schemas\"");
}

}  // namespace
}  // namespace korvella
