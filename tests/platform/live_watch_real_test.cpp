// The live watch with the platform's real inotify watcher and its 2 s debounce, on a real data
// folder: another program's new and removed files reach the database, the system's own write is
// skipped once, and a stopped watch applies nothing. Each wait polls up to a deadline, so a busy
// machine makes the test slower, not flaky.

#include "core/compositions/composition_services.hpp"
#include "core/files/file_io.hpp"
#include "core/resources/text_resource_services.hpp"
#include "core/storage/queries.hpp"
#include "core/sync/live_watch.hpp"
#include "core/sync/startup_sync.hpp"
#include "src/platform/file_watch.hpp"
#include "tests/core/support/sync_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace korvella {
namespace {

using namespace std::chrono_literals;

// 2 s in the host, 500 ms on the core loop, and room for a loaded machine.
constexpr auto kDeadline = 8s;
// Long enough for a change that should have no effect to have had one.
constexpr auto kQuietWait = kHostWatchDebounce + DEBOUNCE_MS + 1s;

class LiveWatchRealTest : public test::SyncTest {
 protected:
  LiveWatchRealTest() {
    core().fileWatcherFactory = [] { return makeFileWatcher(); };
    put("blocks/kept.md", block("kept"));
    syncAll(db(), data());
    core().liveWatch().startWatching();
  }
  ~LiveWatchRealTest() override { core().liveWatch().stopWatching(); }

  // Runs the loop until `done` holds or the deadline passes; gives whether it holds. The loop
  // returns early when it has nothing to do, so each round also waits a little.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = kDeadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      runFor(50ms);
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  // Runs the loop for that long of real time, whether or not it has work.
  void runThrough(std::chrono::milliseconds duration) {
    runUntil([] { return false; }, duration);
  }
  std::size_t reloads() { return sink().count(events::kResourcesChanged); }
  std::string readRaw(const std::string& relative) {
    return files::readBinaryFile(data().getBasePath() / relative);
  }
  std::int64_t blockRows(const std::string& name) {
    return scalar("SELECT COUNT(*) FROM block WHERE name = $1", Json::array({name})).get<std::int64_t>();
  }
};

TEST_F(LiveWatchRealTest, AnotherProgramsNewAndRemovedFilesReachTheDatabase) {
  ASSERT_TRUE(core().liveWatch().isWatching()) << ::testing::PrintToString(sink().consoleLines());
  auto start = std::chrono::steady_clock::now();
  put("blocks/fresh.md", block("written elsewhere"));
  ASSERT_TRUE(runUntil([&] { return blockRows("fresh") == 1; })) << "no row for the new file";
  EXPECT_GE(std::chrono::steady_clock::now() - start, kHostWatchDebounce);
  EXPECT_EQ(scalar("SELECT content FROM block WHERE name = 'fresh'"), "written elsewhere");
  EXPECT_TRUE(runUntil([&] { return reloads() == 1; }, 1s));

  removeEntry("blocks/kept.md");
  ASSERT_TRUE(runUntil([&] { return blockRows("kept") == 0; })) << "the removed file's row stayed";
  EXPECT_EQ(blockRows("fresh"), 1);
  EXPECT_TRUE(runUntil([&] { return reloads() == 2; }, 1s));
  EXPECT_TRUE(sink().consoleLines().empty()) << ::testing::PrintToString(sink().consoleLines());
}

TEST_F(LiveWatchRealTest, TheSystemsOwnWriteIsSkippedOnce) {
  ASSERT_TRUE(core().liveWatch().isWatching()) << ::testing::PrintToString(sink().consoleLines());
  Json created = createBlock(core(), "own", "made here");
  EXPECT_EQ(core().ignoreMarks().size(), 1u);
  ASSERT_TRUE(runUntil([&] { return core().ignoreMarks().size() == 0; })) << "the write was never reported";
  runThrough(DEBOUNCE_MS + 500ms);  // what a handler would have needed
  EXPECT_EQ(blockRows("own"), 1);
  EXPECT_EQ(scalar("SELECT id FROM block WHERE name = 'own'"), created["id"]);
  EXPECT_TRUE(sink().emitted.empty()) << "the watcher reacted to the system's own write";

  // The mark was used up: the next change of that file, by another program, is applied.
  put("blocks/own.md", block("changed elsewhere"));
  ASSERT_TRUE(runUntil(
      [&] { return scalar("SELECT content FROM block WHERE name = 'own'") == "changed elsewhere"; }));
  EXPECT_EQ(blockRows("own"), 1);
  EXPECT_TRUE(runUntil([&] { return reloads() == 1; }, 1s));
}

// The host folds the system's write and an outside edit 500 ms later into one event: the mark
// must let the outside edit through.
TEST_F(LiveWatchRealTest, AnOutsideEditSoonAfterTheSystemsWriteReachesTheDatabase) {
  ASSERT_TRUE(core().liveWatch().isWatching()) << ::testing::PrintToString(sink().consoleLines());
  Json created = createBlock(core(), "own", "made here");
  runThrough(500ms);
  put("blocks/own.md", block("changed elsewhere"));
  ASSERT_TRUE(runUntil([&] {
    return scalar("SELECT content FROM block WHERE name = 'own'") == "changed elsewhere";
  })) << "the outside edit was skipped with the system's own write";
  EXPECT_EQ(scalar("SELECT id FROM block WHERE name = 'own'"), created["id"]);
}

// An outside edit 100 ms after an in-app change of a composition, before that change's write:
// the file keeps the outside edit, the rows follow it, and the in-app version comes back as a
// composition of its own.
TEST_F(LiveWatchRealTest, AnOutsideEditBeforeACompositionsPendingWriteIsKept) {
  ASSERT_TRUE(core().liveWatch().isWatching()) << ::testing::PrintToString(sink().consoleLines());
  std::string id = createComposition(core(), "chat")["id"];
  Json text = Json::array({Json{{"type", "text"}, {"text", "in-app"}}});
  createCompositionMessage(core(), id, "user", text);
  runThrough(100ms);
  std::string outside =
      "---\ncreated: '2025-01-01T00:00:00.000Z'\n---\n\n<!-- role: user -->\n\nfrom outside\n";
  put("compositions/chat.md", outside);
  auto messageOf = [&](const std::string& name) -> Json {
    auto row = getCompositionByName(db(), name);
    if (!row) return nullptr;
    Json messages = getCompositionMessages(db(), (*row)["id"]);
    return messages.empty() ? Json(nullptr) : messages[0]["content"][0]["text"];
  };
  ASSERT_TRUE(runUntil([&] { return messageOf("chat-conflict") == "in-app"; }))
      << ::testing::PrintToString(sink().consoleLines());
  EXPECT_EQ(messageOf("chat"), "from outside");
  EXPECT_EQ(readRaw("compositions/chat.md"), outside);
}

TEST_F(LiveWatchRealTest, AStoppedWatchAppliesNothing) {
  ASSERT_TRUE(core().liveWatch().isWatching()) << ::testing::PrintToString(sink().consoleLines());
  put("blocks/pending.md", block("seen by the watcher, not yet reported"));
  core().liveWatch().stopWatching();
  EXPECT_FALSE(core().liveWatch().isWatching());
  put("blocks/late.md", block("written after the stop"));
  removeEntry("blocks/kept.md");
  runThrough(kQuietWait);
  EXPECT_EQ(blockRows("pending"), 0);
  EXPECT_EQ(blockRows("late"), 0);
  EXPECT_EQ(blockRows("kept"), 1);
  EXPECT_TRUE(sink().emitted.empty());
  EXPECT_EQ(core().liveWatch().pendingPathCount(), 0u);
}

}  // namespace
}  // namespace korvella
