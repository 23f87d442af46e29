// The storage and chat-history commands as the page calls them through the command table.

#include "core/app/commands.hpp"
#include "core/context/command_registry.hpp"
#include "core/context/credential_store.hpp"
#include "core/storage/database.hpp"
#include "core/storage/queries.hpp"
#include "core/util/error.hpp"
#include "tests/core/support/core_fixture.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace korvella {
namespace {

// Calls commands by name through a registry filled for the fixture's core and checks the answer or
// the refusal. call() runs a command to its end and gives its value; refusal() builds on it and
// gives the text of the error instead. Tests that need data call initDb first, since core.db() is
// used only after it, and then put rows in directly with the storage functions, because those
// inserts are not commands. The commands under test therefore read what another path has written.
class StorageCommandsTest : public test::CoreTest {
 protected:
  StorageCommandsTest() { registerCoreCommands(registry, core); }

  Json call(const std::string& name, Json args = Json::object()) {
    return run(registry.call("plugin:core|" + name, std::move(args)));
  }
  // Gives "accepted" when the command goes through, so a test that expects a refusal fails with a
  // readable difference instead of an exception.
  std::string refusal(const std::string& name, Json args = Json::object()) {
    try {
      call(name, std::move(args));
    } catch (const std::exception& error) {
      return error.what();
    }
    return "accepted";
  }

  CommandRegistry registry;
};

TEST_F(StorageCommandsTest, ReadsNeedTheDatabaseThatInitDbOpens) {
  EXPECT_EQ(refusal("getBlocks"), "Database not initialized");
  EXPECT_TRUE(call("initDb").is_null());
  EXPECT_EQ(call("getBlocks"), Json::array());
  EXPECT_TRUE(call("initDb").is_null());
}

TEST_F(StorageCommandsTest, InitDbRejectsWithTheDatabasesText) {
  std::filesystem::create_directories(core.config.configDir);
  // SQLite recognises its files by a fixed header, which this text lacks. Its result code 26,
  // SQLITE_NOTADB, is the one quoted in the expected message.
  test::writeBytes(databaseFile(), "not a database, not at all, not even close to one");
  EXPECT_EQ(refusal("initDb"), "error returned from database: (code: 26) file is not a database");
}

TEST_F(StorageCommandsTest, SettingsRoundTrip) {
  call("initDb");
  EXPECT_TRUE(call("getSetting", {{"key", "theme"}}).is_null());
  call("setSetting", {{"key", "theme"}, {"value", "dark"}});
  EXPECT_EQ(call("getSetting", {{"key", "theme"}}), "dark");
  call("setSetting", {{"key", kServiceKeySetting}, {"value", "sk-1"}});
  EXPECT_EQ(memoryStore.entry(kServiceKeySetting), "sk-1");
  EXPECT_EQ(refusal("setSetting", {{"key", "theme"}}), "Missing argument \"value\"");
  EXPECT_EQ(refusal("getSetting", {{"key", 5}}), "Invalid argument \"key\": expected a text");
}

TEST_F(StorageCommandsTest, OneRowReadsAnswerNullAndListsAnswerRows) {
  call("initDb");
  insertBlock(core.db(), "b", "intro", "Hi", "t", "t");
  EXPECT_EQ(call("getBlockByName", {{"name", "intro"}})["id"], "b");
  EXPECT_TRUE(call("getBlockById", {{"id", "zzz"}}).is_null());
  EXPECT_EQ(call("getBlocks").size(), 1u);
  EXPECT_EQ(call("isNameAvailable", {{"name", "intro"}}), false);
  // The block holds "intro", which takes the name for isNameAvailable but not for compositions:
  // their names are checked apart.
  EXPECT_EQ(call("isCompositionNameAvailable", {{"name", "intro"}}), true);
  EXPECT_TRUE(call("getImageByHash", {{"contentHash", "abc"}}).is_null());
  EXPECT_EQ(refusal("getBlockById"), "Missing argument \"id\"");
}

// The start-up lists reach the bridge as text written from the rows: the same bytes as the
// value call() gives, written by stringifyJs; a failure is the same rejection.
TEST_F(StorageCommandsTest, ListsGiveTheTextOfTheirValuesToTheBridge) {
  // The prefix "text " or "json " records which way the answer came, so a list that fell back to a
  // JSON value would fail even with equal bytes. If the callback has not run by the end of the
  // loop, value() throws.
  auto dispatchForText = [&](const std::string& name) {
    std::optional<std::pair<bool, std::string>> answer;
    registry.dispatchForText(loop, "plugin:core|" + name, Json::object(),
                             [&](bool ok, Json value, std::optional<std::string> text) {
                               answer = {ok, text ? "text " + *text : "json " + stringifyJs(value)};
                             });
    // A loop whose run() has returned for lack of work has to be restarted before it runs again,
    // and this lambda is called many times in one test.
    loop.restart();
    loop.run();
    return answer.value();
  };
  EXPECT_EQ(dispatchForText("getBlocks"),
            std::make_pair(false, std::string("json \"Database not initialized\"")));
  call("initDb");
  EXPECT_EQ(dispatchForText("getBlocks"), std::make_pair(true, std::string("text []")));
  // Covers what JSON text has to escape or repair: quotes, newline, tab, a control character, a
  // two-byte UTF-8 letter, the byte FF that is not valid UTF-8, and a backslash at the very end.
  insertBlock(core.db(), "b1", "intro", "Hi \"you\"\n\t\x01 \xC3\xA9 \xFF end\\", "2025-01-02", "t");
  insertBlock(core.db(), "b2", "outro", "", "2025-01-03", "t");
  insertTool(core.db(), "t1", "lookup", "Looks up", R"({"type":"object"})", "2025-01-01", "t");
  // 1e21 is where JavaScript's number text turns to exponent form, and 0.1 has no exact binary
  // value; both must be written alike on the two paths.
  insertComposition(core.db(), "c1", "chat", CompositionRowSettings{"m", 0.1, 4096, 1e21, "fmt"}, "t", "t");
  insertCsv(core.db(), "v1", "table", "[\"a\"]", "t", "t");
  insertRagSpace(core.db(), "r1", "space", "t");
  // The size is 2^53 + 1, which a double cannot hold, so a writer that went through a double would
  // give a different last digit.
  insertImage(core.db(), "i1", "cat", "cat.png", "hash", "image/png", 9007199254740993LL, "t");
  for (const char* name : {"getBlocks", "getTools", "getResponseFormats", "getRagSpaces", "getImages",
                           "getCsvs", "getCompositions"}) {
    // No response format was inserted, so getResponseFormats covers the empty list while the other
    // six lists have rows.
    EXPECT_EQ(dispatchForText(name), std::make_pair(true, "text " + stringifyJs(call(name)))) << name;
  }
  EXPECT_EQ(dispatchForText("getSetting").second, "json \"Missing argument \\\"key\\\"\"");
  EXPECT_EQ(dispatchForText("nothing"),
            std::make_pair(false, std::string("json \"Unknown command: plugin:core|nothing\"")));
}

TEST_F(StorageCommandsTest, CompositionReadsAndSelections) {
  call("initDb");
  Database& db = core.db();
  insertComposition(db, "c", "comp", CompositionRowSettings{}, "t", "t");
  insertCompositionMessage(db, "m", "c", 3, "user", R"([{"type":"text","text":"x"}])");
  insertRagSpace(db, "s", "space", "t");
  insertRagDocument(db, "d", "s", "doc", "x", true, 10, "t");
  insertRagChunk(db, "k", "d", 0, "x");
  // The highest stored position is 3 and the answer is 4, one past it, despite the command's name.
  EXPECT_EQ(call("getMaxMessagePosition", {{"compositionId", "c"}}), 4);
  EXPECT_EQ(call("getMessageCompositionId", {{"messageId", "m"}}), "c");
  EXPECT_EQ(call("getCompositionMessages", {{"compositionId", "c"}})[0]["content"][0]["text"], "x");
  call("setCompositionRagSelections", {{"compositionId", "c"}, {"ragSpaceId", "s"}, {"chunkIds", {"k"}}});
  EXPECT_EQ(call("getCompositionRagSelections", {{"compositionId", "c"}, {"ragSpaceId", "s"}}).size(), 1u);
  EXPECT_TRUE(call("getCompositionCsvFormat", {{"compositionId", "c"}, {"csvId", "v"}}).is_null());
}

TEST_F(StorageCommandsTest, AMalformedSelectionChangesNothing) {
  call("initDb");
  Database& db = core.db();
  insertComposition(db, "c", "comp", CompositionRowSettings{}, "t", "t");
  insertRagSpace(db, "s", "space", "t");
  insertRagDocument(db, "d", "s", "doc", "x", true, 10, "t");
  insertRagChunk(db, "k", "d", 0, "x");
  setCompositionRagSelections(db, "c", "s", {"k"});
  EXPECT_EQ(refusal("setCompositionRagSelections",
                    {{"compositionId", "c"}, {"ragSpaceId", "s"}, {"chunkIds", Json::array({"k", 7})}}),
            "Invalid argument \"chunkIds\": expected a list of texts");
  // The list began with the valid id "k", yet the whole call is refused. Had the old selection
  // been cleared before the list was checked, the count here would be 0.
  EXPECT_EQ(getCompositionRagSelections(db, "c", "s").size(), 1u);
}

TEST_F(StorageCommandsTest, ChatHistoryReads) {
  call("initDb");
  insertComposition(core.db(), "c", "comp", CompositionRowSettings{}, "t", "t");
  EXPECT_EQ(call("getChatSessions", {{"compositionId", "c"}}), Json::array());
  EXPECT_EQ(call("getChatSessionList", {{"compositionId", "c"}}), Json::array());
  EXPECT_TRUE(call("getChatSession", {{"sessionId", "none"}}).is_null());
  EXPECT_EQ(call("getChatMessages", {{"sessionId", "none"}}), Json::array());
  EXPECT_EQ(call("getChatMessages", {{"sessionId", "none"}, {"maxTextChars", 10}}), Json::array());
  EXPECT_EQ(refusal("getChatMessages", {{"sessionId", "none"}, {"maxTextChars", 0}}),
            "maxTextChars must be 1 or more");
  EXPECT_TRUE(
      call("getChatMessageText", {{"messageId", "none"}, {"column", "content"}, {"start", 0}, {"count", 5}})
          .is_null());
}

TEST_F(StorageCommandsTest, UnwrapSchemaEnvelope) {
  // Works without initDb, as it handles text alone. The inner schema comes back as a string
  // indented by two spaces, and the name beside it is dropped.
  EXPECT_EQ(call("unwrapSchemaEnvelope", {{"text", R"({"name":"n","schema":{"a":1}})"}}).dump(),
            R"({"content":"{\n  \"a\": 1\n}","unwrapped":true})");
}

TEST_F(StorageCommandsTest, TheServicesWritesAreNotCommands) {
  // updateComposition, upsertVariable and updateCsv are commands, but of the services of those names.
  for (const char* name :
       {"insertBlock", "deleteBlockById", "createChatSession", "createChatMessage", "insertCsvRow"}) {
    EXPECT_FALSE(registry.contains(std::string("plugin:core|") + name)) << name;
  }
}

}  // namespace
}  // namespace korvella
