// The resource services against a real data folder and a real migrated database: the file step
// first, its mark, then the rows; what a failure of either step leaves; name checks made before
// any file is touched.

#include "core/files/block_file.hpp"
#include "core/files/csv_file.hpp"
#include "core/files/file_io.hpp"
#include "core/files/image_signature.hpp"
#include "core/files/rag_doc_file.hpp"
#include "core/files/response_format_file.hpp"
#include "core/files/tool_file.hpp"
#include "core/resources/csv_services.hpp"
#include "core/resources/image_services.hpp"
#include "core/resources/rag_services.hpp"
#include "core/resources/text_resource_services.hpp"
#include "core/storage/database.hpp"
#include "core/storage/queries.hpp"
#include "core/text/csv_record.hpp"
#include "tests/core/support/services_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace korvella {
namespace {

namespace fs = std::filesystem;

// Bytes that begin as an image of that format does.
std::string png(const std::string& tail) { return "\x89PNG\r\n\x1a\n" + tail; }
// The tail is joined at run time, so a tail that begins with a hex digit, such as "bytes", cannot
// be swallowed by the last \x escape as it could be inside one literal.
std::string jpeg(const std::string& tail) { return "\xff\xd8\xff\xe0" + tail; }
std::string gif(const std::string& tail) { return "GIF89a" + tail; }

// Adds shorthands to the services fixture. The tests share one pattern: do the setup, clear the
// ignore marks it left, make the call under test, then compare the rows, the files on disk and the
// set of marks.
class ResourceServicesTest : public test::ServicesTest {
 protected:
  // Runs the call and turns its outcome into a text that can be compared. Tests use the sentinel
  // "no failure" in two ways: an exact text pins the message shown to the user, while EXPECT_NE
  // against the sentinel asks just for some refusal, where the wording comes from a parser or the
  // file system. A throw that does not derive from std::exception is not caught here and fails the
  // test.
  std::string failure(const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& error) {
      return error.what();
    }
    return "no failure";
  }
  // Counts the direct children of the kind's folder, without descending, so a RAG space counts as
  // one entry however many documents it holds. The iterator throws if the folder is missing, so a
  // test that removes the folder cannot use this afterwards.
  std::size_t entries(ResourceKind kind) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir(kind)), fs::directory_iterator()));
  }
  std::string id(const Json& row) { return row["id"].get<std::string>(); }
  fs::path blockPath(const std::string& name) { return dir(ResourceKind::Block) / (name + ".md"); }
};

TEST_F(ResourceServicesTest, CreateBlockWithOnlyANameWritesAnEmptyBody) {
  Json block = createBlock(core, "notes");
  EXPECT_EQ(block["name"], "notes");
  EXPECT_EQ(block["content"], "");
  // One time is expected in four places: both columns of the row and both header lines of the
  // file. A service that read the clock separately for the file and the row could fail here.
  std::string t = block["created_at"];
  EXPECT_EQ(block["updated_at"], t);
  // The whole file is compared, byte for byte. An empty body still leaves the blank line after the
  // closing dashes.
  EXPECT_EQ(files::readTextFile(blockPath("notes")),
            "---\ncreated: '" + t + "'\nupdated: '" + t + "'\n---\n\n");
  // The create returns the row just as a later read gives it, so callers can use the result
  // without querying again.
  EXPECT_EQ(*getBlockById(db(), id(block)), block);
  EXPECT_TRUE(marksAre({blockPath("notes")}));
}

TEST_F(ResourceServicesTest, AnUpdateWritesUnderTheRowsNameKeepingItsCreatedTime) {
  Json block = createBlock(core, "greeting", "Hello\n");
  EXPECT_EQ((*getBlockById(db(), id(block)))["content"], "Hello\n");  // the row keeps the line end
  // Drops the mark made by the create, so the check at the end sees what the update marked.
  core.ignoreMarks().clearIgnoreSet();
  // Without the pause the create and the update could get the same timestamp, and the strict
  // comparison below would fail now and then.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  // The update gets an id and a text but no name, so the path of the file has to come from the
  // row.
  updateBlock(core, id(block), "Hi there");
  Json row = *getBlockById(db(), id(block));
  EXPECT_EQ(row["content"], "Hi there");
  // The times are compared as strings, which works because their text form sorts in time order.
  EXPECT_GT(row["updated_at"].get<std::string>(), block["created_at"].get<std::string>());
  BlockFile file = readBlockFile(blockPath("greeting"));
  EXPECT_EQ(file.content, "Hi there");
  // The file is rewritten whole, so its created time must be carried over from the row. If it were
  // stamped afresh, file and row would disagree.
  EXPECT_EQ(file.created, block["created_at"]);
  EXPECT_EQ(file.updated, row["updated_at"]);
  EXPECT_TRUE(marksAre({blockPath("greeting")}));
}

TEST_F(ResourceServicesTest, UpdatesOfAnIdNoRowHasAreRefusedAndWriteNothing) {
  // A dialog whose resource was deleted elsewhere must not close as if its text were saved.
  EXPECT_EQ(failure([&] { updateBlock(core, "missing", "text"); }), "Block not found");
  EXPECT_EQ(failure([&] { updateTool(core, "missing", "d", "{}"); }), "Tool not found");
  EXPECT_EQ(failure([&] { updateResponseFormat(core, "missing", "{}"); }), "Response format not found");
  EXPECT_EQ(failure([&] { updateCsv(core, "missing", {"a"}, {{"1"}}); }), "This CSV table no longer exists");
  // An id without a row gives no name and so no path. The empty folders and the empty set of marks
  // show that the refusal comes before the file step.
  for (auto kind :
       {ResourceKind::Block, ResourceKind::Tool, ResourceKind::ResponseFormat, ResourceKind::Csv}) {
    EXPECT_EQ(entries(kind), 0u) << resourceKindText(kind);
  }
  EXPECT_TRUE(marksAre({}));
}

TEST_F(ResourceServicesTest, ACreateNeverReplacesAFileThatHasNoRow) {
  // Files the scan could not read: they have no rows, so only the file tells that the name is taken.
  const std::pair<fs::path, std::string> files[] = {
      {blockPath("notes"), "---\nkey: [unclosed\n---\nmine"},
      {dir(ResourceKind::Tool) / "search.json", "{broken"},
      {dir(ResourceKind::ResponseFormat) / "answer.json", "{broken"},
      {dir(ResourceKind::Csv) / "people.csv", "name\nAda\n"},
  };
  // Written straight to disk, past the services, so these files have neither a row nor a mark.
  for (const auto& [path, bytes] : files) test::writeBytes(path, bytes);
  EXPECT_EQ(failure([&] { createBlock(core, "notes", "new"); }), "Name already in use");
  EXPECT_EQ(failure([&] { createTool(core, "search", "", "{}"); }), "Name \"search\" is already in use");
  EXPECT_EQ(failure([&] { createResponseFormat(core, "answer", "{}"); }), "Name already in use");
  // The header and cell differ from those in the planted file, so a replacement would show in the
  // byte comparison below.
  EXPECT_EQ(failure([&] { createCsv(core, "people", {"id"}, {{"1"}}); }), "Name already in use");
  // The bytes must be untouched, including those that do not parse: they may be a user's own text
  // with a typing error in it.
  for (const auto& [path, bytes] : files) EXPECT_EQ(test::readBytes(path), bytes) << path;
  EXPECT_TRUE(getBlocks(db()).empty() && getTools(db()).empty() && getResponseFormats(db()).empty());
  EXPECT_TRUE(getCsvs(db()).empty());
  EXPECT_TRUE(marksAre({}));
}

TEST_F(ResourceServicesTest, AnImageIsCheckedByItsBytesAndSizeBeforeAnythingIsWritten) {
  struct Case {
    const char* picked;
    std::string bytes;
    const char* refusal;
  };
  // The leading bytes decide the format, and an extension in the picked name must then agree with
  // it. "short.png" has 3 of the 8 signature bytes, so it counts as no image at all. "huge.png" is
  // the 8 signature bytes plus MAX_IMAGE_BYTES of filler, which is 8 bytes over the limit.
  const Case cases[] = {
      {"notes.png", "plain text", "\"notes.png\" is not a PNG, JPEG, GIF or WebP image"},
      {"renamed.jpg", png("x"), "\"renamed.jpg\" holds a PNG image, not JPEG"},
      {"anim.webp", gif("x"), "\"anim.webp\" holds a GIF image, not WebP"},
      {"short.png", "\x89PN", "\"short.png\" is not a PNG, JPEG, GIF or WebP image"},
      {"huge.png", png(std::string(MAX_IMAGE_BYTES, 'x')), "\"huge.png\" is over the 20 MB limit for images"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure([&] { addImage(core, {c.picked, "", c.bytes}); }), c.refusal) << c.picked;
  }
  EXPECT_EQ(entries(ResourceKind::Image), 0u);
  EXPECT_TRUE(getImages(db()).empty());
  EXPECT_TRUE(marksAre({}));

  // A name without an extension takes the format of its bytes; the limit itself is allowed.
  std::string webp("RIFF\x10\0\0\0WEBPVP8 ", 16);
  // The sample needs its explicit length of 16 because it contains zero bytes, which would
  // otherwise end the string after "RIFF\x10". Skipping 36 characters of the stored filename
  // leaves just the extension; substr throws if the name is shorter than that.
  EXPECT_EQ(addImage(core, {"sticker", "", webp}).imageResource["filename"].get<std::string>().substr(36),
            ".webp");
  EXPECT_EQ(addImage(core, {"photo", "", jpeg("x")}).imageResource["filename"].get<std::string>().substr(36),
            ".jpeg");
  // The signature takes 8 bytes, so the total is exactly MAX_IMAGE_BYTES. Together with "huge.png"
  // above this pins the limit as inclusive.
  std::string largest = png(std::string(MAX_IMAGE_BYTES - 8, 'x'));
  EXPECT_FALSE(addImage(core, {"largest.png", "", largest}).deduplicated);
}

TEST_F(ResourceServicesTest, AResponseFormatRowKeepsTheCallersTextAndTheFileTheSchema) {
  // Uneven spacing on purpose: any parse and re-dump on the way to the row would change it.
  std::string indented = "{\n    \"type\":   \"object\"\n}";
  Json format = createResponseFormat(core, "answer", indented);
  EXPECT_EQ(format["content"], indented);
  EXPECT_EQ((*getResponseFormatById(db(), id(format)))["content"], indented);
  fs::path path = dir(ResourceKind::ResponseFormat) / "answer.json";
  // The reader gives the schema in compact form, so the caller's spacing does not survive a trip
  // through the file. It lives on in the row alone.
  EXPECT_EQ(readResponseFormatFile(core.dataFolder(), path).content, "{\"type\":\"object\"}");
  // On disk the schema is a nested JSON object indented by two spaces a level, not a string with
  // escaped quotes, so a person can edit it. "type" sits at four spaces because it is two levels
  // deep.
  EXPECT_NE(files::readTextFile(path).find("\"content\": {\n    \"type\": \"object\"\n  }"),
            std::string::npos);
}

TEST_F(ResourceServicesTest, JsonThatDoesNotParseIsRefusedBeforeAnythingIsWritten) {
  Json tool = createTool(core, "search", "Finds things", R"({"type":"object"})");
  Json format = createResponseFormat(core, "answer", "{}");
  core.ignoreMarks().clearIgnoreSet();
  // Broken JSON is tried on both paths, create and update. The messages come from parsing, so the
  // test does not pin their wording.
  EXPECT_NE(failure([&] { createTool(core, "calc", "", "{broken"); }), "no failure");
  EXPECT_NE(failure([&] { createResponseFormat(core, "other", "[1,"); }), "no failure");
  EXPECT_NE(failure([&] { updateTool(core, id(tool), "changed", "nope"); }), "no failure");
  EXPECT_NE(failure([&] { updateResponseFormat(core, id(format), "nope"); }), "no failure");
  // The one entry of each kind is from the setup. A second one would mean that "calc" or "other"
  // reached the disk before its JSON was parsed.
  EXPECT_EQ(entries(ResourceKind::Tool), 1u);
  EXPECT_EQ(entries(ResourceKind::ResponseFormat), 1u);
  EXPECT_EQ(getTools(db()).size(), 1u);
  // The refused update also carried a valid new description. It must not be saved by itself,
  // neither in the row nor in the file.
  EXPECT_EQ((*getToolById(db(), id(tool)))["description"], "Finds things");
  EXPECT_EQ(readToolFile(core.dataFolder(), dir(ResourceKind::Tool) / "search.json").description,
            "Finds things");
  EXPECT_TRUE(marksAre({}));
}

// Names are unique across resource kinds, not within one kind. Five kinds each try a name held by
// a block and a name held by a CSV table, which gives ten refusals, and then the empty name.
TEST_F(ResourceServicesTest, NamesAreCheckedAcrossKindsBeforeAnyFileIsTouched) {
  createBlock(core, "shared", "keep me");
  createCsv(core, "table", {"a"}, {});
  core.ignoreMarks().clearIgnoreSet();
  struct Case {
    const char* kind;
    std::function<void(const std::string&)> create;
    // "NAME" stands for the name being tried, because the text for tools quotes it and the others
    // do not.
    std::string takenText;
    std::string emptyText;
  };
  std::vector<Case> cases = {
      {"block", [&](auto& n) { createBlock(core, n, "other"); }, "Name already in use", "Name is required"},
      {"tool", [&](auto& n) { createTool(core, n, "", "{}"); }, "Name \"NAME\" is already in use",
       "Tool definition must include a \"name\" field"},
      {"response format", [&](auto& n) { createResponseFormat(core, n, "{}"); }, "Name already in use",
       "Name is required"},
      {"rag space", [&](auto& n) { createRagSpace(core, n); }, "Name already in use", "Name is required"},
      {"csv", [&](auto& n) { createCsv(core, n, {"b"}, {{"1"}}); }, "Name already in use",
       "Name is required"},
  };
  for (const auto& c : cases) {
    for (std::string name : {"shared", "table"}) {
      std::string expected = c.takenText;
      // The search is case-sensitive, so the word "Name" at the start of each text is left alone.
      // For a tool and "shared" the result is: Name "shared" is already in use.
      if (auto at = expected.find("NAME"); at != std::string::npos) expected.replace(at, 4, name);
      EXPECT_EQ(failure([&] { c.create(name); }), expected) << c.kind << " " << name;
    }
    EXPECT_EQ(failure([&] { c.create(""); }), c.emptyText) << c.kind;
  }
  // The refused block create had the body "other", so the old body proves that the file was not
  // replaced.
  EXPECT_EQ(readBlockFile(blockPath("shared")).content, "keep me");
  EXPECT_EQ(entries(ResourceKind::Block), 1u);
  EXPECT_EQ(entries(ResourceKind::Csv), 1u);
  for (auto kind : {ResourceKind::Tool, ResourceKind::ResponseFormat, ResourceKind::Rag})
    EXPECT_EQ(entries(kind), 0u);
  EXPECT_TRUE(marksAre({}));
}

TEST_F(ResourceServicesTest, AFailingFileStepLeavesTheDatabaseUntouched) {
  // With the folder gone the write has nowhere to go, which makes the file step itself fail.
  fs::remove_all(dir(ResourceKind::Block));
  EXPECT_NE(failure([&] { createBlock(core, "notes", "x"); }), "no failure");
  // The folder is still missing here, so this exact text also shows that the name is checked
  // before the write is tried. Otherwise the error of the file system would come back.
  EXPECT_EQ(failure([&] { createBlock(core, "../escape", "x"); }),
            "Invalid name \"../escape\": the name holds a path separator");
  EXPECT_EQ(getBlocks(db()).size(), 0u);
  // A mark tells that a file was written by the program. After a failed write there must be none,
  // or a later change to that path could be taken for the program's own.
  EXPECT_TRUE(marksAre({}));
}

TEST_F(ResourceServicesTest, ATextLargerThanAFileMayHoldIsRefusedBeforeAnythingIsStored) {
  // 32 << 20 is 33,554,432 bytes, the 32 MB of the message, so this text is one byte too long.
  std::string huge((32u << 20) + 1, 'x');
  EXPECT_THAT(failure([&] { createBlock(core, "huge", huge); }),
              ::testing::HasSubstr("it is larger than 32 MB"));
  Json block = createBlock(core, "small", "x");
  EXPECT_THAT(failure([&] { updateBlock(core, block["id"].get<std::string>(), huge); }),
              ::testing::HasSubstr("it is larger than 32 MB"));
  // ASSERT stops the test here if the count is wrong, as the next line indexes the first row.
  ASSERT_EQ(getBlocks(db()).size(), 1u);
  EXPECT_EQ(getBlocks(db())[0]["content"], "x");
  EXPECT_FALSE(fs::exists(blockPath("huge")));
  // The refused update left the earlier file whole: the size is checked before the old bytes are
  // given up.
  EXPECT_EQ(readBlockFile(blockPath("small")).content, "x");
}

TEST_F(ResourceServicesTest, AFailingInsertLeavesTheWrittenFileMarked) {
  // The trigger lets the file step succeed and makes the row step fail, the one order in which a
  // file can be left without its row.
  db().execute("CREATE TRIGGER refuse BEFORE INSERT ON block BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // 1811 is SQLite's extended code for a constraint raised by a trigger: the base code 19 plus 7 *
  // 256.
  EXPECT_EQ(failure([&] { createBlock(core, "notes", "kept"); }),
            "error returned from database: (code: 1811) refused");
  // The file is not taken back when the insert fails, so the text is still on disk, and its mark
  // stays with it.
  EXPECT_EQ(readBlockFile(blockPath("notes")).content, "kept");
  EXPECT_EQ(getBlocks(db()).size(), 0u);
  EXPECT_TRUE(marksAre({blockPath("notes")}));
}

TEST_F(ResourceServicesTest, DeletesRemoveTheFileMarkItAndDeleteTheRow) {
  Json block = createBlock(core, "b");
  Json tool = createTool(core, "t", "", "{}");
  Json format = createResponseFormat(core, "f", "{}");
  Json table = createCsv(core, "c", {"a"}, {{"1"}});
  Json space = createRagSpace(core, "s");
  createRagDocument(core, id(space), "doc", "text", false, {"text"}, std::nullopt);
  // The link needs a composition to hang on. The time columns get a dummy text because nothing in
  // this test reads them.
  db().execute("INSERT INTO composition (id, name, created_at, updated_at) VALUES ('k', 'k', 't', 't')");
  insertToolLink(db(), "k", id(tool), true);
  core.ignoreMarks().clearIgnoreSet();

  deleteBlock(core, id(block));
  deleteTool(core, id(tool));
  deleteResponseFormat(core, id(format));
  deleteCsv(core, id(table));
  deleteRagSpace(core, id(space));

  // For the space the mark is on its folder alone. The document inside it gets no mark of its own,
  // though its file goes too.
  EXPECT_TRUE(marksAre({blockPath("b"), dir(ResourceKind::Tool) / "t.json",
                        dir(ResourceKind::ResponseFormat) / "f.json", dir(ResourceKind::Csv) / "c.csv",
                        dir(ResourceKind::Rag) / "s"}));
  for (auto kind : {ResourceKind::Block, ResourceKind::Tool, ResourceKind::ResponseFormat, ResourceKind::Csv,
                    ResourceKind::Rag}) {
    EXPECT_EQ(entries(kind), 0u) << resourceKindText(kind);
  }
  EXPECT_TRUE(getBlocks(db()).empty() && getTools(db()).empty() && getResponseFormats(db()).empty());
  EXPECT_TRUE(getCsvs(db()).empty() && getRagSpaces(db()).empty());
  // Deleting the tool also takes its link out of the composition, so no composition points at a
  // tool that is gone.
  EXPECT_TRUE(getCompositionToolLinks(db(), "k").empty());
}

TEST_F(ResourceServicesTest, ADocumentOfAnUnknownSpaceIsRefusedWithAText) {
  EXPECT_EQ(failure([&] {
              createRagDocument(core, "no-such-space", "doc", "text", false, {"text"}, std::nullopt);
            }),
            "RAG space not found: no-such-space");
  // Queried straight from the table, because a stray document could carry a space id that no
  // lookup by space would ask for.
  EXPECT_TRUE(db().select("SELECT id FROM rag_document").empty());
  EXPECT_TRUE(marksAre({}));
}

// The caller's type is whatever the page was told; the row takes the type of the stored file.
TEST_F(ResourceServicesTest, AnImageTakesItsMimeTypeFromItsFileNotFromTheCaller) {
  struct Case {
    const char* name;
    const char* type;
    const char* stored;
    // Pointer to one of the byte helpers above, so each case can supply content that matches its
    // extension.
    std::string (*format)(const std::string&);
  };
  const Case cases[] = {
      {"cat.png", "text/html", "image/png", png},
      {"photo.JPG", "", "image/jpeg", jpeg},
      {"anim.gif", "application/javascript", "image/gif", gif},
      {"noext", "text/html", "image/png", png},
  };
  // Makes the content of each case unique. "cat.png" and "noext" are both PNG; with equal bytes
  // the second would be deduplicated and return the first one's row, and the test would prove
  // nothing about it.
  int n = 0;
  for (const auto& c : cases) {
    AddImageResult image = addImage(core, {c.name, c.type, c.format("bytes " + std::to_string(n++))});
    EXPECT_EQ(image.imageResource["mime_type"], c.stored) << c.name;
    EXPECT_EQ(getImageById(db(), id(image.imageResource))->at("mime_type"), c.stored) << c.name;
  }
}

TEST_F(ResourceServicesTest, ADeleteWhoseFileIsGoneStillDeletesTheRow) {
  Json block = createBlock(core, "b");
  AddImageResult image = addImage(core, {"cat.png", "image/png", png("bytes")});
  // Both files are removed behind the services' back, as a user might do in a file manager. The
  // rows must still be deletable, or such a resource could never be cleared from the list.
  fs::remove(blockPath("b"));
  fs::remove(dir(ResourceKind::Image) / image.imageResource["filename"].get<std::string>());
  core.ignoreMarks().clearIgnoreSet();
  deleteBlock(core, id(block));
  deleteImage(core, id(image.imageResource));
  EXPECT_FALSE(getBlockById(db(), id(block)));
  EXPECT_FALSE(getImageById(db(), id(image.imageResource)));
  // The block's deleter still gives its path; the image's fails, so nothing of it is marked.
  EXPECT_TRUE(marksAre({blockPath("b")}));
}

TEST_F(ResourceServicesTest, ARagSpaceKeepsAFolderThatExistsAndItsDeleteTakesTheFiles) {
  // A folder without a row is adopted, unlike a block, tool, response format or CSV file without
  // one, which makes the create fail.
  fs::create_directories(dir(ResourceKind::Rag) / "notes");
  test::writeBytes(dir(ResourceKind::Rag) / "notes" / "old.md", "old text");
  Json space = createRagSpace(core, "notes");
  EXPECT_EQ(space["name"], "notes");
  EXPECT_EQ(test::readBytes(dir(ResourceKind::Rag) / "notes" / "old.md"), "old text");
  // The mark is made even though the folder was there before. The file already in it is not
  // marked.
  EXPECT_TRUE(marksAre({dir(ResourceKind::Rag) / "notes"}));
  Json document = createRagDocument(core, id(space), "new", "text", false, {"text"}, std::nullopt);
  deleteRagSpace(core, id(space));
  // The folder goes with all it holds, including "old.md", which never had a document row.
  EXPECT_FALSE(fs::exists(dir(ResourceKind::Rag) / "notes"));
  EXPECT_FALSE(getRagDocumentById(db(), id(document)));
}

TEST_F(ResourceServicesTest, ADocumentWithoutChunkingIsOneChunkOfItsTextAsTheFileReadsItBack) {
  Json space = createRagSpace(core, "kb");
  core.ignoreMarks().clearIgnoreSet();
  // The caller passes a chunk size of 700 along with false for chunking. The size is ignored and
  // stored as null, in the row and in the file.
  Json document =
      createRagDocument(core, id(space), "Guide v2", "  whole text\n", false, {"  whole text\n"}, 700);
  fs::path path = dir(ResourceKind::Rag) / "kb" / "Guide v2.md";
  EXPECT_TRUE(marksAre({path}));
  EXPECT_EQ(document["is_chunked"], 0);
  EXPECT_TRUE(document["chunk_size"].is_null());
  // Surrounding white space is trimmed, as reading the file back would do. If the row kept it, row
  // and file would differ from the start.
  EXPECT_EQ(document["original_content"], "whole text");
  EXPECT_EQ(*getRagDocumentById(db(), id(document)), document);
  Json chunks = getRagChunks(db(), id(document));
  ASSERT_EQ(chunks.size(), 1u);
  // The chunk was passed with its white space too, so its stored text follows the trimmed document
  // and not the argument.
  EXPECT_EQ(chunks[0]["content"], "whole text");
  RagDocFile file = readRagDocFile(path);
  EXPECT_EQ(file.content, document["original_content"]);
  EXPECT_FALSE(file.chunk_size);
  EXPECT_EQ(file.created, document["created_at"]);
}

TEST_F(ResourceServicesTest, AChunkedDocumentNeedsAChunkSizeOfAtLeastOneAndContent) {
  Json space = createRagSpace(core, "kb");
  core.ignoreMarks().clearIgnoreSet();
  // No size, zero and a negative size all get the same text. The check applies to chunked
  // documents; an unchunked one may leave the size out.
  for (std::optional<std::int64_t> size :
       {std::optional<std::int64_t>{}, std::optional<std::int64_t>{0}, std::optional<std::int64_t>{-3}}) {
    EXPECT_EQ(failure([&] {
                createRagDocument(core, id(space), "doc", "a b", true, {"a", "b"}, size);
              }),
              "Chunk size must be a whole number of at least 1");
  }
  // The text consists of white space alone, so trimming leaves nothing, and it is refused as if it
  // were empty.
  EXPECT_EQ(
      failure([&] { createRagDocument(core, id(space), "doc", " \n ", false, {" \n "}, std::nullopt); }),
      "Content is required");
  // The one entry is the folder of the space itself, so the next line looks inside it.
  EXPECT_EQ(entries(ResourceKind::Rag), 1u);
  EXPECT_TRUE(fs::is_empty(dir(ResourceKind::Rag) / "kb"));
  EXPECT_TRUE(getRagDocuments(db(), id(space)).empty());
  EXPECT_TRUE(marksAre({}));
}

// A trigger refuses one row deep inside the call: every row of the call goes back, and the file
// is not written (or keeps its earlier bytes).
TEST_F(ResourceServicesTest, AFailurePartWayThroughManyRowsLeavesNothingHalfStored) {
  Json space = createRagSpace(core, "kb");
  std::vector<std::string> chunks;
  for (int i = 0; i < 10000; ++i) chunks.push_back("chunk" + std::to_string(i));
  // Positions start at 0, so 5,000 chunks go in before this one is refused. They are what the
  // rollback must take out again.
  db().execute(
      "CREATE TRIGGER refuse_chunk BEFORE INSERT ON rag_chunk WHEN NEW.position = 5000 "
      "BEGIN SELECT RAISE(ABORT, 'injected'); END");
  EXPECT_EQ(failure([&] { createRagDocument(core, id(space), "big", "many chunks", true, chunks, 10); }),
            "error returned from database: (code: 1811) injected");
  EXPECT_TRUE(getRagDocuments(db(), id(space)).empty());
  // Counts the whole table, so chunks left behind without their document would be found as well.
  EXPECT_EQ(db().select("SELECT COUNT(*) AS n FROM rag_chunk")[0]["n"], 0);
  // Unlike a block, whose file stays when its insert fails, a document leaves no file when its
  // rows are refused.
  EXPECT_FALSE(fs::exists(dir(ResourceKind::Rag) / "kb" / "big.md"));

  std::vector<CsvRecord> rows;
  for (int i = 0; i < 100000; ++i) rows.push_back({std::to_string(i)});
  db().execute(
      "CREATE TRIGGER refuse_row BEFORE INSERT ON csv_row WHEN NEW.position = 50000 "
      "BEGIN SELECT RAISE(ABORT, 'injected'); END");
  EXPECT_NE(failure([&] { createCsv(core, "big", {"n"}, rows); }), "no failure");
  EXPECT_TRUE(getCsvs(db()).empty());
  EXPECT_EQ(db().select("SELECT COUNT(*) AS n FROM csv_row")[0]["n"], 0);
  EXPECT_FALSE(fs::exists(dir(ResourceKind::Csv) / "big.csv"));

  // The trigger on csv_row is still in place, but these two rows have positions 0 and 1 and pass
  // it.
  Json table = createCsv(core, "small", {"n"}, {{"a"}, {"b"}});
  std::string bytes = test::readBytes(dir(ResourceKind::Csv) / "small.csv");
  Json before = getCsvRows(db(), id(table));
  // The update starts from two rows and has to insert the rest, so it reaches position 50,000 and
  // is refused there, after the header and many rows have been handled.
  EXPECT_NE(failure([&] { updateCsv(core, id(table), {"m"}, rows); }), "no failure");
  EXPECT_EQ(getCsvRows(db(), id(table)), before);
  // The update asked for the header "m". The old one shows that the table row is rolled back
  // together with its cell rows.
  EXPECT_EQ((*getCsvById(db(), id(table)))["headers"], "n");
  EXPECT_EQ(test::readBytes(dir(ResourceKind::Csv) / "small.csv"), bytes);
}

TEST_F(ResourceServicesTest, TenThousandChunksAndAHundredThousandRowsAreOneCommitEach) {
  Json space = createRagSpace(core, "kb");
  std::vector<std::string> chunks;
  for (int i = 0; i < 10000; ++i) chunks.push_back("chunk " + std::to_string(i) + std::string(80, 'x'));
  std::vector<CsvRecord> rows;
  for (int i = 0; i < 100000; ++i) rows.push_back({std::to_string(i), "cell " + std::to_string(i)});
  // Returns the elapsed time in milliseconds. steady_clock does not jump when the system time is
  // set, so the bounds below cannot be upset by a clock change.
  auto timed = [](const std::function<void()>& call) {
    auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  double import = timed([&] { createRagDocument(core, id(space), "big", "text", true, chunks, 100); });
  Json table;
  double create = timed([&] { table = createCsv(core, "big", {"n", "text"}, rows); });
  // Removes the row at index 1 from the caller's list; the loop below leaves out the same index,
  // so rows and ids stay parallel with 99,999 entries each. If they slipped by one, each later row
  // would take its neighbour's text.
  rows.erase(rows.begin() + 1);
  Json before = getCsvRows(db(), id(table));
  CsvRowIds ids;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (i != 1) ids.emplace_back(id(before[i]));
  }
  double save = timed([&] { updateCsv(core, id(table), {"n", "text"}, rows, ids); });
  // The ids are passed unchanged, so this save differs from the last in a single cell.
  rows[0][1] = "edited";
  double edit = timed([&] { updateCsv(core, id(table), {"n", "text"}, rows, ids); });
  std::printf(
      "10,000 chunks imported in %.0f ms; 100,000 rows created in %.0f ms, saved with the second row "
      "deleted in %.0f ms, with one cell edited in %.0f ms\n",
      import, create, save, edit);
  EXPECT_EQ(getRagChunks(db(), getRagDocuments(db(), id(space))[0]["id"]).size(), 10000u);
  // 100,000 rows less the deleted one. The second save must neither add nor drop a row.
  EXPECT_EQ(getCsvRows(db(), id(table)).size(), 99999u);
  // Generous bounds: one commit per row took about 30 s and several minutes.
  EXPECT_LT(import, 2000);
  // The time of the create is printed but has no bound of its own.
  EXPECT_LT(save, 5000);
  EXPECT_LT(edit, 5000);
}

TEST_F(ResourceServicesTest, AChunkedDocumentStoresItsChunksInOrderAndItsSize) {
  Json space = createRagSpace(core, "kb");
  Json document = createRagDocument(core, id(space), "doc", "a b c", true, {"a", "b", "c"}, 500);
  EXPECT_EQ(document["is_chunked"], 1);
  EXPECT_EQ(document["chunk_size"], 500);
  EXPECT_EQ((*getRagDocumentById(db(), id(document)))["chunk_size"], 500);
  Json chunks = getRagChunks(db(), id(document));
  ASSERT_EQ(chunks.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(chunks[i]["position"], i);
    // Position i holds the letter 'a' + i: 0 is "a", 1 is "b" and 2 is "c". Chunks stored in
    // another order would fail here.
    EXPECT_EQ(chunks[i]["content"], std::string(1, static_cast<char>('a' + i)));
  }
  EXPECT_EQ(readRagDocFile(dir(ResourceKind::Rag) / "kb" / "doc.md").chunk_size, 500);
}

TEST_F(ResourceServicesTest, DocumentNamesThatClashOrCannotBeFilesAreRefusedAndNothingIsStored) {
  Json space = createRagSpace(core, "kb");
  createRagDocument(core, id(space), "doc", "first text", false, {"first text"}, std::nullopt);
  // Taken by a file alone, with no row, so the check for a clash has to look at the disk as well
  // as the database.
  test::writeBytes(dir(ResourceKind::Rag) / "kb" / "orphan.md", "a file without a row");
  core.ignoreMarks().clearIgnoreSet();
  EXPECT_EQ(
      failure([&] { createRagDocument(core, id(space), "doc", "second", false, {"second"}, std::nullopt); }),
      "A document named \"doc\" already exists in this space");
  EXPECT_EQ(failure([&] { createRagDocument(core, id(space), "orphan", "x", false, {"x"}, std::nullopt); }),
            "A document named \"orphan\" already exists in this space");
  // A separator would put the file into a subfolder of the space, so the name is refused rather
  // than altered.
  EXPECT_EQ(failure([&] { createRagDocument(core, id(space), "sub/doc", "x", false, {"x"}, std::nullopt); }),
            "Invalid name \"sub/doc\": the name holds a path separator");
  // A name of blanks counts as no name.
  EXPECT_EQ(failure([&] { createRagDocument(core, id(space), "  ", "x", false, {"x"}, std::nullopt); }),
            "Document name is required");
  EXPECT_EQ(readRagDocFile(dir(ResourceKind::Rag) / "kb" / "doc.md").content, "first text");
  EXPECT_EQ(getRagDocuments(db(), id(space)).size(), 1u);
  // The one chunk belongs to the first document; the four refused calls added none.
  EXPECT_EQ(db().select("SELECT COUNT(*) AS n FROM rag_chunk")[0]["n"], 1);
  EXPECT_TRUE(marksAre({}));
}

TEST_F(ResourceServicesTest, ADocumentOfASpaceThatDoesNotExistWritesNoFile) {
  EXPECT_NE(failure([&] { createRagDocument(core, "no-space", "doc", "x", false, {"x"}, std::nullopt); }),
            "no failure");
  // The refused call must not create a folder for the unknown space either.
  EXPECT_EQ(entries(ResourceKind::Rag), 0u);
  EXPECT_TRUE(marksAre({}));
}

TEST_F(ResourceServicesTest, DeleteRagDocumentRemovesItsFileAndChunks) {
  Json space = createRagSpace(core, "kb");
  Json document = createRagDocument(core, id(space), "doc", "a b", true, {"a", "b"}, 10);
  core.ignoreMarks().clearIgnoreSet();
  deleteRagDocument(core, id(document));
  fs::path path = dir(ResourceKind::Rag) / "kb" / "doc.md";
  EXPECT_FALSE(fs::exists(path));
  // The chunks are looked up by the id of the deleted document, so rows left without a parent
  // would show up here.
  EXPECT_TRUE(getRagChunks(db(), id(document)).empty());
  EXPECT_TRUE(marksAre({path}));
}

TEST_F(ResourceServicesTest, TheSameBytesAreStoredOnce) {
  AddImageResult first = addImage(core, {"cat.png", "image/png", png("same bytes")});
  core.ignoreMarks().clearIgnoreSet();
  // The name says GIF while the bytes are PNG, a mismatch that is refused for new content. Here
  // the bytes are already stored, so the existing image is returned instead, and the new name and
  // type are ignored.
  AddImageResult second = addImage(core, {"other name.gif", "image/gif", png("same bytes")});
  EXPECT_FALSE(first.deduplicated);
  EXPECT_TRUE(second.deduplicated);
  EXPECT_EQ(second.imageResource, first.imageResource);
  // The url is the scheme followed by the stored filename, so both adds lead to the same file.
  EXPECT_EQ(second.url, "korvella-image:" + first.imageResource["filename"].get<std::string>());
  EXPECT_EQ(entries(ResourceKind::Image), 1u);
  EXPECT_EQ(getImages(db()).size(), 1u);
  // Nothing was written the second time, so there must be no mark. A leftover one could hide a
  // later change made from outside.
  EXPECT_TRUE(marksAre({}));
}

TEST_F(ResourceServicesTest, AnImageTakesItsExtensionAndNameFromThePickedFile) {
  struct Case {
    const char* picked;
    const char* type;
    std::string (*format)(const std::string&);
    const char* extension;
    const char* name;
    const char* mime;
  };
  // The last dot splits the picked name, and the extension is stored in lower case:
  // "Chart.final.JPEG" gives "Chart.final" and "jpeg". "photo." has nothing after its dot, so it
  // keeps its full name and takes the extension from its bytes, just as "diagram" does.
  const Case cases[] = {
      {"diagram", "", png, "png", "diagram", "image/png"},
      {"Chart.final.JPEG", "image/jpeg", jpeg, "jpeg", "Chart.final", "image/jpeg"},
      {"photo.", "", png, "png", "photo.", "image/png"},
      {"anim.GIF", "", gif, "gif", "anim", "image/gif"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string bytes = c.format("image " + std::to_string(n++));
    AddImageResult result = addImage(core, {c.picked, c.type, bytes});
    const Json& row = result.imageResource;
    std::string fileName = row["filename"];
    EXPECT_EQ(fileName.substr(36), std::string(".") + c.extension) << c.picked;
    EXPECT_EQ(row["name"], c.name) << c.picked;
    EXPECT_EQ(row["mime_type"], c.mime) << c.picked;
    EXPECT_EQ(row["size_bytes"], bytes.size());
    // 64 characters are a 256-bit hash written in hex.
    EXPECT_EQ(row["content_hash"].get<std::string>().size(), 64u);
    EXPECT_EQ(*getImageById(db(), id(row)), row);
    EXPECT_EQ(test::readBytes(dir(ResourceKind::Image) / fileName), bytes);
    EXPECT_TRUE(marksAre({dir(ResourceKind::Image) / fileName})) << c.picked;
  }
  // The bytes are a valid PNG that is not stored yet, so the extension alone causes this refusal.
  EXPECT_EQ(failure([&] {
              addImage(core, {"scan.tiff", "image/tiff", png("tiff bytes")});
            }),
            "Unsupported image type \"tiff\": use png, jpg, jpeg, gif or webp");
  // One file for each accepted case, and none for the refused one.
  EXPECT_EQ(entries(ResourceKind::Image), 4u);
}

TEST_F(ResourceServicesTest, CreateCsvWritesTheFileTheTableAndItsRows) {
  Json table = createCsv(core, "people", {"name", "note"}, {{"Ada", "says \"hi\", twice"}, {"Bob", ""}});
  EXPECT_EQ(table["headers"], "name,note");
  EXPECT_EQ(*getCsvById(db(), id(table)), table);
  Json rows = getCsvRows(db(), id(table));
  ASSERT_EQ(rows.size(), 2u);
  // The cells of a row are kept in one column as a CSV record. The comma and the quotes force the
  // cell into quotes, and each inner quote is doubled.
  EXPECT_EQ(rows[0]["cells"], "Ada,\"says \"\"hi\"\", twice\"");
  // The trailing comma stands for the empty second cell. Without it the row would read back with
  // one cell too few.
  EXPECT_EQ(rows[1]["cells"], "Bob,");
  fs::path path = dir(ResourceKind::Csv) / "people.csv";
  CsvFile file = readCsvFile(core.dataFolder(), path);
  EXPECT_EQ(file.headers, (CsvRecord{"name", "note"}));
  EXPECT_EQ(file.rows[0][1], "says \"hi\", twice");
  EXPECT_TRUE(marksAre({path}));
}

TEST_F(ResourceServicesTest, UpdateCsvRewritesRowsByPositionKeepingIdsAndSelections) {
  Json table = createCsv(core, "t", {"n"}, {{"0"}, {"1"}, {"2"}});
  Json before = getCsvRows(db(), id(table));
  db().execute("INSERT INTO composition (id, name, created_at, updated_at) VALUES ('k', 'k', 't', 't')");
  // Selects the rows "1" and "2". The first survives the update below and the second does not.
  setCompositionCsvSelections(db(), "k", id(table), {id(before[1]), id(before[2])});

  // No ids are passed, so rows are matched by position: the first two are rewritten in place and
  // the third is deleted.
  updateCsv(core, id(table), {"number"}, {{"zero"}, {"one"}});
  Json two = getCsvRows(db(), id(table));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(id(two[0]), id(before[0]));
  EXPECT_EQ(id(two[1]), id(before[1]));
  EXPECT_EQ(two[1]["cells"], "one");
  // The selection of the deleted row goes with it, and the other one still points at its row,
  // though the text there changed from "1" to "one".
  Json selected = getCompositionCsvSelections(db(), "k", id(table));
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0]["row_id"], id(before[1]));
  EXPECT_EQ((*getCsvById(db(), id(table)))["headers"], "number");

  updateCsv(core, id(table), {"number"}, {{"zero"}, {"one"}, {"two"}});
  Json three = getCsvRows(db(), id(table));
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(id(three[0]), id(before[0]));
  EXPECT_EQ(id(three[1]), id(before[1]));
  // Growing the table again gives the third row a new id. Reusing the old one could bring back a
  // selection made for different content.
  EXPECT_NE(id(three[2]), id(before[2]));
  EXPECT_EQ(three[2]["position"], 2);
  EXPECT_EQ(getCompositionCsvSelections(db(), "k", id(table)).size(), 1u);
  CsvFile file = readCsvFile(core.dataFolder(), dir(ResourceKind::Csv) / "t.csv");
  EXPECT_EQ(file.rows, (std::vector<CsvRecord>{{"zero"}, {"one"}, {"two"}}));
}

TEST_F(ResourceServicesTest, RowsKeepTheirIdsAndSelectionsWhenARowAboveThemIsDeleted) {
  Json table = createCsv(core, "t", {"n"}, {{"A"}, {"B"}, {"C"}, {"D"}});
  Json before = getCsvRows(db(), id(table));
  db().execute("INSERT INTO composition (id, name, created_at, updated_at) VALUES ('k', 'k', 't', 't')");
  // Selects B, which is about to be deleted, and C, which is about to move and change.
  setCompositionCsvSelections(db(), "k", id(table), {id(before[1]), id(before[2])});

  // B deleted, C edited, a new row at the end, and an id the table does not have.
  updateCsv(core, id(table), {"n"}, {{"A"}, {"C!"}, {"D"}, {"E"}, {"F"}},
            CsvRowIds{id(before[0]), id(before[2]), id(before[3]), std::nullopt, std::string("gone")});
  Json after = getCsvRows(db(), id(table));
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(id(after[0]), id(before[0]));
  // C moves from position 2 to 1 and gets a new text, yet keeps its id. Matching by position would
  // have given it B's id, and B's selection with it.
  EXPECT_EQ(id(after[1]), id(before[2]));
  EXPECT_EQ(after[1]["cells"], "C!");
  EXPECT_EQ(after[1]["position"], 1);
  EXPECT_EQ(id(after[2]), id(before[3]));
  // E came with null and F with an unknown id. Both are inserted as new rows, and neither may take
  // over an id from before, above all not that of the deleted B.
  for (int i : {3, 4}) {
    for (const Json& old : before) EXPECT_NE(id(after[i]), id(old));
  }
  // Just C is left selected: the selection follows the row and not its position.
  Json selected = getCompositionCsvSelections(db(), "k", id(table));
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0]["row_id"], id(before[2]));

  // The same id twice: the second becomes a new row.
  updateCsv(core, id(table), {"n"}, {{"x"}, {"y"}}, CsvRowIds{id(before[0]), id(before[0])});
  Json twice = getCsvRows(db(), id(table));
  ASSERT_EQ(twice.size(), 2u);
  EXPECT_EQ(id(twice[0]), id(before[0]));
  EXPECT_NE(id(twice[1]), id(before[0]));
  // An empty list is not the same as leaving the argument out, which matches by position. Here one
  // row faces no ids, so the counts differ and the call is refused.
  EXPECT_EQ(failure([&] { updateCsv(core, id(table), {"n"}, {{"x"}}, CsvRowIds{}); }),
            "Each row needs its id, or null for a new row");
}

TEST_F(ResourceServicesTest, UpdateCsvOfATableThatIsGoneIsRefusedAndWritesNothing) {
  EXPECT_EQ(failure([&] { updateCsv(core, "missing", {"a"}, {{"1"}}); }), "This CSV table no longer exists");
  EXPECT_EQ(entries(ResourceKind::Csv), 0u);
  EXPECT_TRUE(marksAre({}));
}

}  // namespace
}  // namespace korvella
