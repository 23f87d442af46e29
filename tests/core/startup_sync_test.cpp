// syncAll against real data folders and real databases: first start, files winning over rows,
// name collisions, rows kept for what could not be read, CSV rows by position, RAG documents,
// images, compositions, and the one transaction.

#include "core/sync/startup_sync.hpp"
#include "core/app/commands.hpp"
#include "core/context/command_registry.hpp"
#include "core/history/chat_history.hpp"
#include "core/storage/queries.hpp"
#include "tests/core/support/sync_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvella {
namespace {
namespace fs = std::filesystem;

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Plays start-up reconciliation through on the fixture's data folder and database: a test lays out
// files with put() and, where an earlier state matters, rows with the insert functions, then calls
// sync() and compares the lists it returns and the rows left behind. Files and rows outlive a
// call, so a further sync() in the same test stands for the next start of the application. Entries
// in created, updated and deleted have the form kind:name, and ElementsAre checks their order too.
// The two times below serve as row values and as the times expected from the fixture's block
// files.
const char* kCreated = "2025-01-01T00:00:00.000Z";
const char* kUpdated = "2025-01-02T00:00:00.000Z";

class StartupSyncTest : public test::SyncTest {
 protected:
  SyncResult sync() { return syncAll(db(), data()); }
  std::string idOf(const std::string& table, const std::string& name) {
    return scalar("SELECT id FROM " + table + " WHERE name = $1", Json::array({name})).get<std::string>();
  }
  // Flattens a query to a plain array by taking the first member of each row object, so the query
  // should select one column: rows {name: a} and {name: b} become [a, b]. With several columns the
  // member order would decide which one is kept.
  Json column(const std::string& sql, const Json& values = Json::array()) {
    Json values_out = Json::array();
    for (const Json& row : rows(sql, values)) values_out.push_back(row.begin().value());
    return values_out;
  }
};

TEST_F(StartupSyncTest, FirstStartInsertsEveryFileInKindOrder) {
  // The files are written in the reverse of the order expected in created below, so that order has
  // to come from syncAll and not from when a file was made.
  put("compositions/chat.md",
      "---\nmodel: m1\ntemperature: 0.5\nmax_tokens: 200\ntools:\n  weather: true\n  gone: true\n"
      "variables:\n  city: Paris\ncreated: '" +
          std::string(kCreated) + "'\nupdated: '" + kUpdated +
          "'\n---\n<!-- role: system -->\n\nBe brief\n<!-- role: user -->\n\nHi [[city]]\n");
  put("csvs/people.csv", "name,age\r\nAda,36\r\nAlan,41");
  put("images/logo.png", "png bytes");
  // guide.md is longer than its chunk_size of 10 and is expected as chunked; short.md names no
  // size and is expected unchunked, with a null chunk_size.
  put("rag/docs/guide.md", "---\nchunk_size: 10\n---\nFirst paragraph.\n\nSecond paragraph.");
  put("rag/docs/short.md", "short");
  put("response-formats/answer.json", R"({"content": {"type": "object"}, "created": "c", "updated": "u"})");
  put("tools/weather.json", tool("Weather"));
  put("blocks/intro.md", block("  Hello  "));

  SyncResult result = sync();
  // A new space is reported once, as rag-space:docs; its two documents get no rag-doc entries of
  // their own, unlike a document added later to a known space.
  EXPECT_THAT(result.created,
              ElementsAre("block:intro", "tool:weather", "response-format:answer", "rag-space:docs",
                          "image:logo.png", "csv:people", "composition:chat"));
  EXPECT_THAT(result.updated, IsEmpty());
  EXPECT_THAT(result.errors, IsEmpty());

  Json blockRow = *getBlockByName(db(), "intro");
  EXPECT_EQ(blockRow["content"], "Hello");
  EXPECT_EQ(blockRow["created_at"], kCreated);
  EXPECT_EQ(blockRow["updated_at"], kUpdated);
  EXPECT_EQ(getResponseFormatByName(db(), "answer")->at("content"), R"({"type":"object"})");

  std::string space = idOf("rag_space", "docs");
  // Folds a document into one text of name, flag and size. IFNULL is needed because || with a NULL
  // operand gives NULL, which would lose the whole text for short.md; with it the row reads
  // short:0:-.
  EXPECT_EQ(column("SELECT name || ':' || is_chunked || ':' || IFNULL(chunk_size, '-') FROM rag_document "
                   "WHERE space_id = $1 ORDER BY name",
                   Json::array({space})),
            Json::array({"guide:1:10", "short:0:-"}));

  Json image = *getImageByFilename(db(), "logo.png");
  EXPECT_EQ(image["name"], "logo");
  EXPECT_EQ(image["mime_type"], "image/png");
  EXPECT_EQ(image["size_bytes"], 9);

  std::string csv = idOf("csv", "people");
  EXPECT_EQ(getCsvByName(db(), "people")->at("headers"), "name,age");
  EXPECT_EQ(column("SELECT cells FROM csv_row WHERE csv_id = $1 ORDER BY position", Json::array({csv})),
            Json::array({"Ada,36", "Alan,41"}));

  Json composition = *getCompositionByName(db(), "chat");
  EXPECT_EQ(composition["model"], "m1");
  EXPECT_EQ(composition["temperature"], 0.5);
  EXPECT_EQ(composition["max_tokens"], 200);
  std::string id = composition["id"];
  Json messages = getCompositionMessages(db(), id);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1]["role"], "user");
  EXPECT_EQ(messages[1]["content"], Json::parse(R"([{"type":"text","text":"Hi [[city]]"}])"));
  EXPECT_EQ(getVariables(db(), id)[0]["value"], "Paris");
  // The link to the tool that exists; the unknown one is dropped.
  EXPECT_EQ(getCompositionToolLinks(db(), id).size(), 1u);
}

TEST_F(StartupSyncTest, ASecondStartOverUnchangedFilesOnlyRewritesCompositions) {
  put("blocks/intro.md", block("Hello"));
  put("csvs/people.csv", "name\r\nAda");
  put("rag/docs/guide.md", "Guide");
  put("compositions/chat.md", "---\nmodel: m\n---\n<!-- role: user -->\n\nHi\n");
  sync();
  // The message id is the witness of the rewrite: the file is the same at both starts, yet the id
  // must differ, so a message id cannot be relied on from one start to the next.
  std::string before = getCompositionMessages(db(), idOf("composition", "chat"))[0]["id"];
  SyncResult second = sync();
  EXPECT_THAT(second.created, IsEmpty());
  EXPECT_THAT(second.updated, ElementsAre("composition:chat"));
  EXPECT_THAT(second.deleted, IsEmpty());
  EXPECT_NE(getCompositionMessages(db(), idOf("composition", "chat"))[0]["id"], before);
}

TEST_F(StartupSyncTest, FilesWinChangedFilesUpdateAndMissingFilesDelete) {
  insertBlock(db(), "b1", "kept", "old", "2025-01-01T00:00:00.000Z", "2025-01-01T00:00:00.000Z");
  insertBlock(db(), "b2", "older-gone", "x", "2025-01-01T00:00:00.000Z", "2025-01-01T00:00:00.000Z");
  insertBlock(db(), "b3", "newer-gone", "x", "2025-02-01T00:00:00.000Z", "2025-02-01T00:00:00.000Z");
  insertTool(db(), "t1", "weather", "old", "{}", kCreated, kCreated);
  insertResponseFormat(db(), "r1", "answer", R"({ "type": "object" })", kCreated, kCreated);
  put("blocks/kept.md", block("new"));
  put("tools/weather.json", tool("new"));
  put("response-formats/answer.json", R"({"content": {"type": "object"}})");

  SyncResult result = sync();
  EXPECT_THAT(result.updated, ElementsAre("block:kept", "tool:weather", "response-format:answer"));
  EXPECT_THAT(result.deleted, ElementsAre("block:newer-gone", "block:older-gone"));
  // Looking the row up by its first id shows that it was changed in place; a delete and an insert
  // under a new id would leave b1 missing.
  EXPECT_EQ(getBlockById(db(), "b1")->at("content"), "new");
  EXPECT_EQ(getBlockById(db(), "b1")->at("updated_at"), kUpdated);
  EXPECT_EQ(getToolById(db(), "t1")->at("description"), "new");
  // The stored text was indented; the file's compact form is stored.
  EXPECT_EQ(getResponseFormatById(db(), "r1")->at("content"), R"({"type":"object"})");
}

TEST_F(StartupSyncTest, NameCollisionsInsertNothingAndReportWithTheKindsPrefix) {
  struct Case {
    const char* file;
    const char* expectedError;
  };
  // The prefixes are the folder names except for response formats, which report response-format/
  // in the singular although their folder is response-formats.
  const Case cases[] = {
      {"blocks/taken.md", "blocks/taken: name collision with another resource type"},
      {"tools/taken.json", "tools/taken: name collision with another resource type"},
      {"response-formats/taken.json", "response-format/taken: name collision with another resource type"},
      {"rag/taken/doc.md", "rag/taken: name collision with another resource type"},
      {"csvs/taken.csv", "csvs/taken: name collision with another resource type"},
  };
  // The cases share one database and one data folder, so a file or row left by one case could
  // collide in the next; hence the cleaning at the end of the loop body.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Another kind holds the name with a file of its own: a CSV table, or a block for the CSV file.
    std::string file = c.file;
    bool csv = file.rfind("csvs/", 0) == 0;
    if (csv) {
      // The holder needs the row and the file written next: a start deletes a block row that has
      // no file, which would free the name.
      insertBlock(db(), "holder", "taken", "x", kCreated, kCreated);
      put("blocks/taken.md", block("x"));
    } else {
      insertCsv(db(), "holder", "taken", "h", kCreated, kCreated);
      put("csvs/taken.csv", "h");
    }
    put(file, file.find(".json") != std::string::npos ? "{}" : "x");
    SyncResult result = sync();
    EXPECT_THAT(result.errors, ElementsAre(c.expectedError));
    EXPECT_THAT(result.created, IsEmpty());
    // The same error at every start, and still one row of that name.
    EXPECT_THAT(sync().errors, ElementsAre(c.expectedError));
    // Sums the name over the five tables: the holder counts 1 and the refused kind must add 0, so
    // a wrongly inserted row would make it 2.
    EXPECT_EQ(
        scalar("SELECT (SELECT COUNT(*) FROM block WHERE name = 'taken') + (SELECT COUNT(*) FROM tool "
               "WHERE name = 'taken') + (SELECT COUNT(*) FROM response_format WHERE name = 'taken') + "
               "(SELECT COUNT(*) FROM rag_space WHERE name = 'taken') + (SELECT COUNT(*) FROM csv WHERE "
               "name = 'taken')"),
        1);
    removeEntry(c.file);
    removeEntry(csv ? "blocks/taken.md" : "csvs/taken.csv");
    // Removing doc.md leaves its folder, and it is the folder that stands for a space, so it has
    // to go too or it could claim the name again in the next case.
    if (file.rfind("rag/", 0) == 0) removeEntry("rag/taken");
    db().execute("DELETE FROM block");
    db().execute("DELETE FROM csv");
  }
}

TEST_F(StartupSyncTest, TwoNewFilesOfOneNameGoToTheKindHandledFirst) {
  put("tools/shared.json", tool("t"));
  put("blocks/shared.md", block("b"));
  SyncResult result = sync();
  EXPECT_THAT(result.created, ElementsAre("block:shared"));
  EXPECT_THAT(result.errors, ElementsAre("tools/shared: name collision with another resource type"));
}

TEST_F(StartupSyncTest, RowsOfUnreadableFilesAndUnlistedFoldersStayAsTheyAre) {
  insertBlock(db(), "b1", "broken", "stored", kCreated, kCreated);
  insertTool(db(), "t1", "broken", "stored", "{}", kCreated, kCreated);
  insertCsv(db(), "c1", "people", "h", kCreated, kCreated);
  insertCsvRow(db(), "r1", "c1", 0, "x");
  insertImage(db(), "i1", "logo", "logo.png", "hash", "image/png", 3, kCreated);
  insertRagSpace(db(), "s1", "docs", kCreated);
  insertRagDocument(db(), "d1", "s1", "unreadable", "stored", false, std::nullopt, kCreated);
  insertRagSpace(db(), "s2", "away", kCreated);
  insertRagDocument(db(), "d2", "s2", "doc", "stored", false, std::nullopt, kCreated);
  insertComposition(db(), "k1", "chat", {}, kCreated, kCreated);
  put("blocks/broken.md", "---\nkey: [unclosed\n---\nbody");
  put("tools/broken.json", "{ nope");
  put("compositions/chat.md", "---\nkey: [unclosed\n---\n");
  removeEntry("csvs");
  // The folder is removed first because a plain file takes its path. csvs can then not be listed,
  // and a kind that cannot be listed must not be taken for one without files, which would delete
  // row c1.
  put("csvs", "a file where the folder belongs");
  removeEntry("images");
  put("rag/docs/unreadable.md", "---\nkey: [unclosed\n---\n");
  // A space folder that links out of the data folder cannot be listed.
  fs::path elsewhere = data().getBasePath().parent_path() / "elsewhere";
  fs::create_directories(elsewhere);
  test::writeBytes(elsewhere / "doc.md", "outside");
  // The target holds a doc.md whose text differs from row d2, so following the link would show up
  // as an update of that document.
  fs::create_directory_symlink(elsewhere, data().getBasePath() / "rag" / "away");

  SyncResult result = sync();
  EXPECT_THAT(result.deleted, IsEmpty());
  EXPECT_THAT(result.updated, IsEmpty());
  // One each for the broken block, tool and composition, for the csvs and images folders, for the
  // unreadable RAG document and for the away space: 3 + 2 + 2 = 7.
  EXPECT_EQ(result.errors.size(), 7u);
  EXPECT_THAT(result.errors, testing::Contains(StartsWith("images/: ")));
  EXPECT_EQ(getBlockById(db(), "b1")->at("content"), "stored");
  EXPECT_EQ(getToolById(db(), "t1")->at("description"), "stored");
  EXPECT_TRUE(getCsvById(db(), "c1"));
  EXPECT_EQ(getCsvRows(db(), "c1").size(), 1u);
  EXPECT_TRUE(getImageById(db(), "i1"));
  EXPECT_TRUE(getRagDocumentById(db(), "d1"));
  EXPECT_TRUE(getRagDocumentById(db(), "d2"));
  EXPECT_TRUE(getCompositionById(db(), "k1"));
}

TEST_F(StartupSyncTest, TheOldSchemasFolderIsNoResourceFolder) {
  put("schemas/old.json", R"({"content": {"type": "object"}})");
  put("response-formats/new.json", R"({"content": {"type": "object"}})");
  data().ensureDirectories();  // both exist: "schemas" stays where it is
  SyncResult result = sync();
  EXPECT_THAT(result.created, ElementsAre("response-format:new"));
  EXPECT_THAT(result.errors, IsEmpty());
}

TEST_F(StartupSyncTest, CsvRowsAreRewrittenByPositionKeepingIdsAndSelections) {
  put("csvs/people.csv", "name,age\r\nAda,36\r\nAlan,41\r\nGrace,85\r\nLinus,54");
  put("compositions/chat.md", "---\nmodel: m\n---\n");
  sync();
  std::string csv = idOf("csv", "people");
  Json before = getCsvRows(db(), csv);
  setCompositionCsvSelections(db(), idOf("composition", "chat"), csv, {before[0]["id"], before[3]["id"]});

  // Row 0 is the same, row 1 has 42 for 41, and positions 2 and 3 have no line any more, so this
  // one file covers keeping, rewriting and dropping. Of the two selected rows, 0 and 3, the second
  // is among the dropped.
  put("csvs/people.csv", "name,years\r\nAda,36\r\nAlan,42");
  SyncResult result = sync();
  EXPECT_THAT(result.updated, ElementsAre("csv:people", "composition:chat"));
  Json after = getCsvRows(db(), csv);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0]["id"], before[0]["id"]);
  EXPECT_EQ(after[1]["id"], before[1]["id"]);
  EXPECT_EQ(after[1]["cells"], "Alan,42");
  EXPECT_EQ(getCsvByName(db(), "people")->at("headers"), "name,years");
  // The selection of the kept row stays; that of a dropped row went with it.
  EXPECT_EQ(column("SELECT row_id FROM composition_csv_selection"), Json::array({before[0]["id"]}));
  EXPECT_THAT(sync().updated, ElementsAre("composition:chat"));
}

TEST_F(StartupSyncTest, ARagDocumentIsReplacedOnlyWhenItsTextChanged) {
  // 800 letters stay under the chunk size of 1000, so is_chunked is 0; a chunk row exists all the
  // same and can be selected.
  put("rag/docs/guide.md", "---\nchunk_size: 1000\n---\n" + std::string(800, 'a'));
  sync();
  Json doc = rows("SELECT * FROM rag_document")[0];
  EXPECT_EQ(doc["is_chunked"], 0);
  std::string chunk = getRagChunks(db(), doc["id"])[0]["id"];
  put("compositions/chat.md", "---\nmodel: m\n---\n");
  sync();
  setCompositionRagSelections(db(), idOf("composition", "chat"), doc["space_id"], {chunk});

  // The size falls from 1000 to 5, far below the 800 letters, but the text is the same, so the
  // document keeps its id and the selection stays. A new size alone changes nothing.
  put("rag/docs/guide.md", "---\nchunk_size: 5\n---\n" + std::string(800, 'a'));
  EXPECT_THAT(sync().updated, ElementsAre("composition:chat"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM composition_rag_selection"), 1);
  EXPECT_EQ(rows("SELECT id FROM rag_document")[0]["id"], doc["id"]);

  put("rag/docs/guide.md", "new text");
  SyncResult result = sync();
  EXPECT_THAT(result.updated, ElementsAre("rag-doc:docs/guide", "composition:chat"));
  // A changed text gives a document with a new id. The selection pointed at a chunk of the old
  // document, so it is gone rather than carried over.
  EXPECT_NE(rows("SELECT id FROM rag_document")[0]["id"], doc["id"]);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM composition_rag_selection"), 0);

  // To the sync a renamed document is two unrelated ones: one entry in created, one in deleted.
  removeEntry("rag/docs/guide.md");
  put("rag/docs/other.md", "other");
  result = sync();
  EXPECT_THAT(result.created, ElementsAre("rag-doc:docs/other"));
  EXPECT_THAT(result.deleted, ElementsAre("rag-doc:docs/guide"));
  removeEntry("rag/docs");
  EXPECT_THAT(sync().deleted, ElementsAre("rag-space:docs"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM rag_document"), 0);
}

TEST_F(StartupSyncTest, ImagesAreAddedAndRefreshedOnlyWhenTheirSizeChanged) {
  // This text and the "other bytes" written below are both 11 bytes long, so their size cannot
  // tell them apart; the longer text further down has 19.
  put("images/photo.jpeg", "first bytes");
  put("images/a.b.webp", "w");
  sync();
  Json photo = *getImageByFilename(db(), "photo.jpeg");
  EXPECT_EQ(photo["mime_type"], "image/jpeg");
  EXPECT_EQ(getImageByFilename(db(), "a.b.webp")->at("name"), "a.b");
  // Bytes of the same size are not read again at start-up.
  put("images/photo.jpeg", "other bytes");
  EXPECT_THAT(sync().updated, IsEmpty());
  EXPECT_EQ(getImageByFilename(db(), "photo.jpeg")->at("content_hash"), photo["content_hash"]);
  // Other bytes of another size: the digest and size follow, the row keeps its id and time.
  put("images/photo.jpeg", "other bytes, longer");
  EXPECT_THAT(sync().updated, ElementsAre("image:photo.jpeg"));
  Json refreshed = *getImageByFilename(db(), "photo.jpeg");
  EXPECT_NE(refreshed["content_hash"], photo["content_hash"]);
  EXPECT_EQ(refreshed["size_bytes"], 19);
  EXPECT_EQ(refreshed["id"], photo["id"]);
  EXPECT_EQ(refreshed["created_at"], photo["created_at"]);
  removeEntry("images/photo.jpeg");
  EXPECT_THAT(sync().deleted, ElementsAre("image:photo.jpeg"));
}

TEST_F(StartupSyncTest, ACompositionWhoseFileWentIsDeletedWithItsSessions) {
  insertComposition(db(), "k1", "gone", {}, kCreated, kCreated);
  // The session has no file of its own; it hangs on composition k1 and goes with it, without an
  // entry in the deleted list.
  db().execute(
      "INSERT INTO chat_session (id, composition_id, model, resolved_messages, temperature, started_at) "
      "VALUES ('s1', 'k1', 'm', '[]', 1, 'now')");
  EXPECT_THAT(sync().deleted, ElementsAre("composition:gone"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM chat_session"), 0);
}

TEST_F(StartupSyncTest, AFailingQueryRollsTheWholeReconciliationBack) {
  put("blocks/intro.md", block("Hello"));
  put("compositions/chat.md", "---\nmodel: m\n---\n");
  // Compositions are handled last, so by the time this trigger refuses the insert the block has
  // been written, which gives the rollback something to undo.
  db().execute(
      "CREATE TRIGGER refuse BEFORE INSERT ON composition BEGIN SELECT RAISE(ABORT, 'refused'); END");
  try {
    sync();
    // FAIL() returns from the test and by default throws nothing, so the catch below does not
    // swallow it.
    FAIL() << "syncAll succeeded";
  } catch (const std::exception& error) {
    EXPECT_THAT(error.what(), testing::HasSubstr("refused"));
  }
  // The block inserted before the failure went with the rollback; the next start does it again.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM block"), 0);
  db().execute("DROP TRIGGER refuse");
  EXPECT_THAT(sync().created, ElementsAre("block:intro", "composition:chat"));
}

TEST_F(StartupSyncTest, TheCommandAnswersTheFourLists) {
  CommandRegistry registry;
  // Here syncAll is reached by its command name, so the answer checked is the JSON object with the
  // four lists, not the SyncResult struct.
  registerCoreCommands(registry, core());
  put("blocks/intro.md", block("Hello"));
  put("tools/broken.json", "{");
  Json answer = test::runAwaitable(loop, registry.call("plugin:core|syncAll", Json::object()));
  EXPECT_EQ(answer["created"], Json::array({"block:intro"}));
  EXPECT_EQ(answer["updated"], Json::array());
  EXPECT_EQ(answer["deleted"], Json::array());
  ASSERT_EQ(answer["errors"].size(), 1u);
  EXPECT_THAT(answer["errors"][0].get<std::string>(), StartsWith("tools/broken.json: "));
}

}  // namespace
}  // namespace korvella
