// The watcher's dispatchers and handlers, run directly on one path at a time against a real data
// folder and database: what each does with the disk as another program left it.

#include "core/sync/watch_handlers.hpp"
#include "core/history/chat_history.hpp"
#include "core/storage/queries.hpp"
#include "core/sync/composition_rewrite.hpp"
#include "core/sync/mirror_transaction.hpp"
#include "core/sync/startup_sync.hpp"
#include "tests/core/support/sync_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvella {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class WatchHandlersTest : public test::SyncTest {
 protected:
  enum class Kind { Create, Modify, Remove };

  // Runs one dispatcher as the live watch does (in a transaction); gives what it asks to reload.
  ReloadRequest on(Kind kind, const std::string& relative) {
    WatchContext watch{db(), data(), sink(), {}};
    MirrorTransaction transaction(db());
    std::string full = path(relative);
    if (kind == Kind::Create) syncFileCreated(watch, full);
    if (kind == Kind::Modify) syncFileChanged(watch, full);
    if (kind == Kind::Remove) syncFileDeleted(watch, full);
    transaction.commit();
    return watch.reload;
  }
  ReloadRequest created(const std::string& relative) { return on(Kind::Create, relative); }
  ReloadRequest changed(const std::string& relative) { return on(Kind::Modify, relative); }
  ReloadRequest deleted(const std::string& relative) { return on(Kind::Remove, relative); }

  Json names(const std::string& table) {
    Json found = Json::array();
    for (const Json& row : rows("SELECT name FROM " + table + " ORDER BY name")) found.push_back(row["name"]);
    return found;
  }
  std::string compositionId(const std::string& name) { return getCompositionByName(db(), name)->at("id"); }
};

TEST_F(WatchHandlersTest, CreatedAndChangedWriteTheRowWhetherOrNotItExisted) {
  put("blocks/a.md", block("one"));
  EXPECT_TRUE(created("blocks/a.md").resources);
  // A program that replaces the file whole reports a creation again.
  put("blocks/a.md", block("two"));
  created("blocks/a.md");
  EXPECT_EQ(getBlockByName(db(), "a")->at("content"), "two");
  put("blocks/b.md", block("new"));
  changed("blocks/b.md");  // no row yet: inserted
  EXPECT_EQ(names("block"), Json::array({"a", "b"}));
  ReloadRequest gone = deleted("blocks/no-such.md");
  EXPECT_TRUE(gone.resources);  // a deletion reloads even when no row matched
}

TEST_F(WatchHandlersTest, TheDiskDecidesOverTheReportedKind) {
  put("tools/t.json", tool("first"));
  created("tools/t.json");
  // The old name of a renamed file, reported as a change: its file is gone, so is its row.
  rename("tools/t.json", "tools/u.json");
  changed("tools/t.json");
  created("tools/u.json");
  EXPECT_EQ(names("tool"), Json::array({"u"}));
  // A removal reported for a file that is there again (deleted and written back) keeps it.
  deleted("tools/u.json");
  EXPECT_EQ(names("tool"), Json::array({"u"}));
  // A file replaced by a folder of the same name is gone for the mirror.
  removeEntry("tools/u.json");
  fs::create_directories(data().getBasePath() / "tools/u.json");
  created("tools/u.json");
  EXPECT_EQ(names("tool"), Json::array());
}

TEST_F(WatchHandlersTest, ANameAnotherKindHoldsInsertsNothingSilently) {
  put("tools/shared.json", tool("t"));
  created("tools/shared.json");
  put("blocks/shared.md", block("b"));
  ReloadRequest clash = created("blocks/shared.md");
  EXPECT_TRUE(clash.empty());
  changed("blocks/shared.md");
  EXPECT_EQ(names("block"), Json::array());
  EXPECT_TRUE(sink().emitted.empty());
  // Once the tool is gone, the block that waited for the name takes it.
  removeEntry("tools/shared.json");
  deleted("tools/shared.json");
  EXPECT_EQ(names("tool"), Json::array());
  EXPECT_EQ(names("block"), Json::array({"shared"}));
}

TEST_F(WatchHandlersTest, AFileThatCannotBeReadNeverDeletesItsRow) {
  put("blocks/a.md", block("kept"));
  put("rag/docs/guide.md", "kept text");
  put("csvs/t.csv", "h\r\nv");
  syncAll(db(), data());
  put("blocks/a.md", "---\nkey: [unclosed\n---\n");
  put("rag/docs/guide.md", "---\nkey: [unclosed\n---\n");
  fs::remove(data().getBasePath() / "csvs/t.csv");
  fs::create_symlink(folder.path() / "elsewhere.csv", data().getBasePath() / "csvs/t.csv");
  test::writeBytes(folder.path() / "elsewhere.csv", "outside");
  EXPECT_THROW(changed("blocks/a.md"), std::exception);
  EXPECT_THROW(changed("rag/docs/guide.md"), std::exception);
  EXPECT_THROW(changed("csvs/t.csv"), std::exception);
  // An image link out of the data folder is reported as it is at start-up, and not taken in.
  test::writeBytes(folder.path() / "elsewhere.png", "outside bytes");
  fs::create_symlink(folder.path() / "elsewhere.png", data().getBasePath() / "images/linked.png");
  EXPECT_THROW(created("images/linked.png"), std::exception);
  EXPECT_FALSE(getImageByFilename(db(), "linked.png"));
  EXPECT_EQ(getBlockByName(db(), "a")->at("content"), "kept");
  EXPECT_EQ(scalar("SELECT original_content FROM rag_document"), "kept text");
  EXPECT_EQ(getCsvRows(db(), getCsvByName(db(), "t")->at("id")).size(), 1u);
}

TEST_F(WatchHandlersTest, ACsvChangeRewritesRowsByPosition) {
  put("csvs/t.csv", "h\r\na\r\nb\r\nc");
  created("csvs/t.csv");
  std::string id = getCsvByName(db(), "t")->at("id");
  Json before = getCsvRows(db(), id);
  put("csvs/t.csv", "h2\r\na\r\nB");
  created("csvs/t.csv");
  Json after = getCsvRows(db(), id);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1]["id"], before[1]["id"]);
  EXPECT_EQ(after[1]["cells"], "B");
  EXPECT_EQ(getCsvByName(db(), "t")->at("headers"), "h2");
}

TEST_F(WatchHandlersTest, ARagSpaceIsBroughtInLineWithWhatItsFolderHolds) {
  // A folder moved in with its documents: no event of their own will come.
  put("../incoming/guide.md", "Guide");
  put("../incoming/notes.md", "Notes");
  fs::rename(folder.path() / "home/incoming", data().getBasePath() / "rag/docs");
  created("rag/docs");
  std::string space = getRagSpaceByName(db(), "docs")->at("id");
  EXPECT_EQ(getRagDocuments(db(), space).size(), 2u);
  // The documents' own late events replace them: still one row per name.
  created("rag/docs/guide.md");
  changed("rag/docs/guide.md");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM rag_document WHERE name = 'guide'"), 1);
  // A document whose space has no row brings the space in, with everything in its folder.
  put("rag/later/one.md", "1");
  put("rag/later/two.md", "2");
  created("rag/later/one.md");
  EXPECT_EQ(names("rag_space"), Json::array({"docs", "later"}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM rag_document"), 4);
  removeEntry("rag/docs/notes.md");
  deleted("rag/docs/notes.md");
  removeEntry("rag/later");
  deleted("rag/later");
  EXPECT_EQ(names("rag_document"), Json::array({"guide"}));
}

TEST_F(WatchHandlersTest, WhatTheStartUpScanWouldSkipAddsNoRow) {
  put("rag/plain-file", "a file directly in rag");
  put("images/notes.txt", "not an image");
  put("blocks/UPPER.MD", "not a block file");
  created("rag/plain-file");
  created("images/notes.txt");
  created("blocks/UPPER.MD");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM rag_space").get<int>() +
                scalar("SELECT COUNT(*) FROM image").get<int>() +
                scalar("SELECT COUNT(*) FROM block").get<int>(),
            0);
}

TEST_F(WatchHandlersTest, AnImageRowFollowsTheBytesOfItsFile) {
  put("images/logo.png", "first");
  created("images/logo.png");
  Json row = *getImageByFilename(db(), "logo.png");
  EXPECT_EQ(row["mime_type"], "image/png");
  EXPECT_TRUE(changed("images/logo.png").empty());  // the same bytes: nothing to do
  // Deleted and added again within one debounce: one creation, for a row that exists.
  put("images/logo.png", "other bytes");
  EXPECT_TRUE(created("images/logo.png").resources);
  Json refreshed = *getImageByFilename(db(), "logo.png");
  EXPECT_NE(refreshed["content_hash"], row["content_hash"]);
  EXPECT_EQ(refreshed["id"], row["id"]);
  removeEntry("images/logo.png");
  deleted("images/logo.png");
  EXPECT_FALSE(getImageByFilename(db(), "logo.png"));
}

TEST_F(WatchHandlersTest, AKindFolderMovedAwayAndBackIsReconciledWhole) {
  put("blocks/a.md", block("a"));
  put("blocks/b.md", block("b"));
  syncAll(db(), data());
  rename("blocks", "../blocks-away");
  deleted("blocks");
  EXPECT_EQ(names("block"), Json::array());
  fs::rename(folder.path() / "home/blocks-away", data().getBasePath() / "blocks");
  put("blocks/c.md", block("c"));
  created("blocks");
  EXPECT_EQ(names("block"), Json::array({"a", "b", "c"}));
}

TEST_F(WatchHandlersTest, ToolLinksFollowAToolWrittenAgainAfterItsComposition) {
  put("tools/weather.json", tool("w"));
  put("compositions/chat.md", "---\ntools:\n  weather: false\n---\n");
  syncAll(db(), data());
  std::string id = compositionId("chat");
  EXPECT_EQ(getCompositionToolLinks(db(), id).size(), 1u);
  // Deleted and written again: the old row's links went with it.
  removeEntry("tools/weather.json");
  deleted("tools/weather.json");
  EXPECT_EQ(getCompositionToolLinks(db(), id).size(), 0u);
  put("tools/weather.json", tool("w"));
  created("tools/weather.json");
  Json links = getCompositionToolLinks(db(), id);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0]["enabled"], 0);
}

TEST_F(WatchHandlersTest, ACompositionChangeKeepsTheIdsOfRowsThatStillStand) {
  put("compositions/chat.md",
      "---\nvariables:\n  city: Paris\n  day: Monday\n---\n<!-- role: system -->\n\nBe brief\n"
      "<!-- role: user -->\n\nHi\n<!-- role: assistant -->\n\nHello\n");
  ReloadRequest first = created("compositions/chat.md");
  std::string id = compositionId("chat");
  EXPECT_EQ(first.activeCompositionChanges, std::vector<Json>({{{"compositionId", id}, {"name", "chat"}}}));
  Json before = getCompositionMessages(db(), id);
  Json variablesBefore = getVariables(db(), id);

  // A message put in front, one edited in place, a variable's value changed, one dropped.
  put("compositions/chat.md",
      "---\nvariables:\n  city: Rome\n---\n<!-- role: user -->\n\nNew first\n<!-- role: system -->\n\nBe "
      "brief\n"
      "<!-- role: user -->\n\nHi there\n<!-- role: assistant -->\n\nHello\n");
  ReloadRequest second = changed("compositions/chat.md");
  EXPECT_TRUE(second.compositions);
  EXPECT_EQ(second.activeCompositionChanges.size(), 1u);
  EXPECT_EQ(compositionId("chat"), id);
  Json after = getCompositionMessages(db(), id);
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[1]["id"], before[0]["id"]);  // "Be brief", moved down
  EXPECT_EQ(after[2]["id"], before[1]["id"]);  // "Hi" edited in place
  EXPECT_EQ(after[3]["id"], before[2]["id"]);
  EXPECT_EQ(after[2]["content"][0]["text"], "Hi there");
  Json variables = getVariables(db(), id);
  ASSERT_EQ(variables.size(), 1u);
  EXPECT_EQ(variables[0]["id"], variablesBefore[0]["id"]);
  EXPECT_EQ(variables[0]["value"], "Rome");

  // The same content again (a second event of one write) changes nothing the editor holds.
  EXPECT_TRUE(changed("compositions/chat.md").activeCompositionChanges.empty());
  removeEntry("compositions/chat.md");
  ReloadRequest gone = deleted("compositions/chat.md");
  EXPECT_EQ(gone.activeCompositionChanges,
            std::vector<Json>({{{"compositionId", nullptr}, {"name", "chat"}}}));
  EXPECT_FALSE(getCompositionByName(db(), "chat"));
}

// A program that saves by deleting and writing again: an event handled in between finds no file.
// The composition and its chat sessions stay unless the event is a removal and the file is gone.
TEST_F(WatchHandlersTest, ACompositionGoesOnlyWithARemovalWhoseFileIsStillGone) {
  put("compositions/chat.md", "---\n---\n<!-- role: user -->\n\nHi\n");
  created("compositions/chat.md");
  std::string id = compositionId("chat");
  Json session = createChatSession(db(), id, "m", "[]", std::nullopt, std::nullopt, 1, std::nullopt);
  removeEntry("compositions/chat.md");
  for (Kind kind : {Kind::Create, Kind::Modify}) {
    EXPECT_TRUE(on(kind, "compositions/chat.md").empty());
    EXPECT_EQ(compositionId("chat"), id);
  }
  put("compositions/chat.md", "---\n---\n<!-- role: user -->\n\nHi again\n");
  changed("compositions/chat.md");
  deleted("compositions/chat.md");  // the removal of a moment ago, handled after the new file came
  EXPECT_EQ(compositionId("chat"), id);
  EXPECT_EQ(getCompositionMessages(db(), id)[0]["content"][0]["text"], "Hi again");
  EXPECT_TRUE(getChatSession(db(), session["id"]));
  removeEntry("compositions/chat.md");
  deleted("compositions/chat.md");
  EXPECT_FALSE(getCompositionByName(db(), "chat"));
  EXPECT_FALSE(getChatSession(db(), session["id"]));
}

TEST(MessageAlignment, KeepsUnchangedMessagesAndPairsEditedOnesInPlace) {
  struct Case {
    std::vector<std::string> before, after;
    std::vector<int> expected;  // index into before, -1 for a new id
  };
  const Case cases[] = {
      {{"a", "b", "c"}, {"a", "b", "c"}, {0, 1, 2}},
      {{"a", "b", "c"}, {"x", "a", "b", "c"}, {-1, 0, 1, 2}},
      {{"a", "b", "c"}, {"a", "B", "c"}, {0, 1, 2}},
      {{"a", "b", "c"}, {"c", "b", "a"}, {2, -1, -1}},  // one message keeps its id, the others move
      {{"a", "b", "c"}, {"a", "c"}, {0, 2}},
      {{"a", "b"}, {"b", "x", "y"}, {1, -1, -1}},
      {{}, {"a"}, {-1}},
      {{"a"}, {}, {}},
  };
  for (const auto& c : cases) {
    auto aligned = alignMessages(c.before, c.after);
    std::vector<int> got;
    for (const auto& index : aligned) got.push_back(index ? static_cast<int>(*index) : -1);
    EXPECT_EQ(got, c.expected) << ::testing::PrintToString(c.after);
  }
}

}  // namespace
}  // namespace korvella
