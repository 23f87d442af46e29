// The live watch: starting and stopping a scripted watcher, events posted from its thread, the
// ignore marks, the per-path debounce on the core loop, failures as warnings, and the page's
// reload events.

#include "core/sync/live_watch.hpp"
#include "core/app/commands.hpp"
#include "core/context/command_registry.hpp"
#include "core/files/ignore_marks.hpp"
#include "core/resources/text_resource_services.hpp"
#include "core/storage/queries.hpp"
#include "core/sync/startup_sync.hpp"
#include "core/util/error.hpp"
#include "tests/core/support/sync_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace korvella {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Compared with the whole toast payload, so the wording must match the application's exactly.
const char* kToastText = "File watcher could not start — external edits won't be detected";

// A watcher the test drives by hand. Its state outlives it, so the test can look after a stop.
struct ScriptedWatch {
  // Empty until a start succeeds and again after a stop, so a test may call it only while the
  // watch runs.
  std::function<void(WatchEvent)> deliver;
  std::filesystem::path root;
  int starts = 0;
  int stops = 0;
  std::string failWith;  // start throws this when set
};

// Stands in for the platform's watcher and touches no files. It keeps everything in the shared
// state, because the live watch owns the watcher and may destroy it while the test still needs the
// counters and the callback.
class ScriptedWatcher : public FileWatcher {
 public:
  explicit ScriptedWatcher(std::shared_ptr<ScriptedWatch> watch) : watch_(std::move(watch)) {}
  void start(const std::filesystem::path& root, std::function<void(WatchEvent)> deliver) override {
    // Thrown before anything is recorded, so a failed start neither raises the counter nor stores
    // a callback.
    if (!watch_->failWith.empty()) throw Error(watch_->failWith);
    watch_->root = root;
    watch_->deliver = std::move(deliver);
    ++watch_->starts;
  }
  void stop() override {
    watch_->deliver = nullptr;
    ++watch_->stops;
  }

 private:
  std::shared_ptr<ScriptedWatch> watch_;
};

// Offers two ways to bring in an event. event() calls the handler directly on the test's thread
// and works without a started watch; deliverFromWatcherThread() goes through the callback that
// startWatching() handed to the watcher, so it needs a running watch. In both cases the effects
// appear only once runFor() has let the loop run past the debounce.
class LiveWatchTest : public test::SyncTest {
 protected:
  LiveWatchTest() {
    // Each call makes a new watcher on the same shared state, so starts and stops add up across
    // restarts.
    core().fileWatcherFactory = [this] { return std::make_unique<ScriptedWatcher>(scripted); };
  }

  LiveWatch& watch() { return core().liveWatch(); }
  // Puts all the paths into a single event, after turning them from relative to full ones.
  void event(const std::string& kind, std::vector<std::string> relatives) {
    WatchEvent e{kind, {}};
    for (const auto& relative : relatives) e.paths.push_back(path(relative));
    watch().handleWatchEvent(e);
  }
  // Delivers from a thread of its own, as the real watcher does.
  void deliverFromWatcherThread(const std::string& kind, const std::string& relative) {
    WatchEvent e{kind, {path(relative)}};
    // Joining makes sure the delivery has returned before the test goes on, and keeps the captured
    // references valid. The work it posted still waits for the loop.
    std::thread([&] { scripted->deliver(e); }).join();
  }
  bool hasBlock(const std::string& name) { return getBlockByName(db(), name).has_value(); }
  // Adds a row without a file, so a handler that looks for the file finds it gone and deletes the
  // row.
  void addBlock(const std::string& name) { insertBlock(db(), "id-" + name, name, "x", "t", "t"); }

  std::shared_ptr<ScriptedWatch> scripted = std::make_shared<ScriptedWatch>();
};

TEST_F(LiveWatchTest, StartsOnceOnTheDataFolderAndStopsCleanly) {
  watch().startWatching();
  watch().startWatching();
  EXPECT_EQ(scripted->starts, 1);
  EXPECT_EQ(scripted->root, data().getBasePath());
  EXPECT_TRUE(watch().isWatching());
  // An unused mark on one path and a pending removal on another give the stop something to clear
  // of both kinds.
  core().ignoreMarks().ignoreNextChange(std::filesystem::path(path("blocks/a.md")));
  event("remove", {"blocks/b.md"});
  watch().stopWatching();
  EXPECT_EQ(scripted->stops, 1);
  EXPECT_FALSE(watch().isWatching());
  EXPECT_EQ(core().ignoreMarks().size(), 0u);
  EXPECT_EQ(watch().pendingPathCount(), 0u);
  watch().startWatching();
  EXPECT_EQ(scripted->starts, 2);
}

TEST_F(LiveWatchTest, AWatchThatCannotStartWarnsShowsTheToastAndResolves) {
  CommandRegistry registry;
  registerCoreCommands(registry, core());
  scripted->failWith = "inotify: too many watches";
  // The command must resolve with null although the watcher threw; the failure is reported only
  // through the console and the toast.
  EXPECT_TRUE(test::runAwaitable(loop, registry.call("plugin:core|startWatching", Json::object())).is_null());
  // The second way to fail: no factory at all. The console line differs, the toast is the same.
  core().fileWatcherFactory = nullptr;
  watch().startWatching();
  EXPECT_THAT(sink().consoleLines(),
              ElementsAre("File watcher failed to start: inotify: too many watches",
                          "File watcher failed to start: No file watcher is available"));
  Json toast = {{"type", "error"}, {"message", kToastText}};
  EXPECT_THAT(sink().payloads(events::kToast), ElementsAre(toast, toast));
  EXPECT_FALSE(watch().isWatching());
  // A later call tries again.
  core().fileWatcherFactory = [this] { return std::make_unique<ScriptedWatcher>(scripted); };
  scripted->failWith.clear();
  watch().startWatching();
  EXPECT_TRUE(watch().isWatching());
}

TEST_F(LiveWatchTest, EventsFromTheWatchersThreadRunOnTheLoopAndEndWithTheWatch) {
  addBlock("a");
  addBlock("b");
  watch().startWatching();
  deliverFromWatcherThread("remove", "blocks/a.md");
  // Used throughout as the wait for one debounce: 500 ms and a margin of 200 ms.
  runFor(700ms);
  EXPECT_FALSE(hasBlock("a"));
  EXPECT_EQ(sink().count(events::kResourcesChanged), 1u);
  // Posted but not yet run when the watch ends: dropped.
  deliverFromWatcherThread("remove", "blocks/b.md");
  // The loop hasn't run since the delivery, so the posted event is still queued when the watch
  // stops.
  watch().stopWatching();
  runFor(700ms);
  EXPECT_TRUE(hasBlock("b"));
}

TEST_F(LiveWatchTest, TheLatestEventOnAPathRunsOnce500msAfterTheLast) {
  addBlock("a");  // no file: whichever handler runs deletes the row
  auto start = std::chrono::steady_clock::now();
  event("create", {"blocks/a.md"});
  runFor(200ms);
  event("modify", {"blocks/a.md"});
  runFor(200ms);
  event("remove", {"blocks/a.md"});
  // This reaches 700 ms after the first event but only 300 ms after the last. A timer that wasn't
  // restarted by the later events would have fired by now.
  runFor(300ms);
  EXPECT_TRUE(hasBlock("a")) << "ran before the delay after the last event";
  // Now 650 ms have passed since the last event, so the handler must have run.
  runFor(350ms);
  EXPECT_FALSE(hasBlock("a"));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);  // 400 ms of events, then 500 ms
  EXPECT_EQ(sink().count(events::kResourcesChanged), 1u);
  EXPECT_EQ(watch().pendingPathCount(), 0u);
}

TEST_F(LiveWatchTest, ATextKindCancelsWhatItReplacesAndAccessEventsAreDropped) {
  addBlock("a");
  event("remove", {"blocks/a.md"});
  // This kind replaces the pending removal and does nothing itself, so the row survives even
  // though it has no file.
  event("other", {"blocks/a.md"});
  core().ignoreMarks().ignoreNextChange(std::filesystem::path(path("blocks/b.md")));
  event("access", {"blocks/b.md"});  // does not unmark either
  runFor(700ms);
  EXPECT_TRUE(hasBlock("a"));
  // The mark is still there, so the access event was dropped before the marks were looked at.
  EXPECT_EQ(core().ignoreMarks().size(), 1u);
  EXPECT_TRUE(sink().emitted.empty());
}

TEST_F(LiveWatchTest, AMarkSkipsExactlyOneEventOfItsPath) {
  addBlock("a");
  addBlock("b");
  core().ignoreMarks().ignoreNextChange(std::filesystem::path(path("blocks/a.md")));
  // Two paths in one event: each is unmarked, debounced and handled on its own.
  event("remove", {"blocks/a.md", "blocks/b.md"});
  runFor(700ms);
  EXPECT_TRUE(hasBlock("a"));
  EXPECT_FALSE(hasBlock("b"));
  EXPECT_EQ(core().ignoreMarks().size(), 0u);
  // The mark was used up by the first event, so the same event now takes effect.
  event("remove", {"blocks/a.md"});
  runFor(700ms);
  EXPECT_FALSE(hasBlock("a"));
}

// The host's quiet period folds the application's write and an outside edit made soon after into
// one event: the mark must not swallow the outside edit.
TEST_F(LiveWatchTest, AMarkDoesNotSkipAnOutsideEditFoldedIntoItsEvent) {
  Json created = createBlock(core(), "a", "in-app");
  updateBlock(core(), created["id"], "in-app, changed");
  // Overwrites the file after both in-app writes, so the one event that follows finds text the
  // application didn't write.
  put("blocks/a.md", block("from outside"));
  event("modify", {"blocks/a.md"});
  runFor(700ms);
  EXPECT_EQ(scalar("SELECT content FROM block WHERE name = 'a'"), "from outside");
  EXPECT_EQ(core().ignoreMarks().size(), 0u);
}

TEST_F(LiveWatchTest, AMarkArrivingWhileAPathWaitsLeavesItsTimerRunning) {
  addBlock("a");
  event("remove", {"blocks/a.md"});
  // The order matters: the mark is set after the removal was queued, so it applies to the next
  // event and not to the one already waiting.
  core().ignoreMarks().ignoreNextChange(std::filesystem::path(path("blocks/a.md")));
  event("modify", {"blocks/a.md"});  // skipped; the pending removal still runs
  runFor(700ms);
  EXPECT_FALSE(hasBlock("a"));
}

TEST_F(LiveWatchTest, AFailingHandlerIsAWarningAndTheWatchGoesOn) {
  // The list in the front matter is never closed, so the file can't be parsed.
  put("blocks/broken.md", "---\nkey: [unclosed\n---\n");
  put("blocks/fine.md", block("fine"));
  watch().startWatching();
  event("create", {"blocks/broken.md"});
  runFor(700ms);
  event("create", {"blocks/fine.md"});
  runFor(700ms);
  auto lines = sink().consoleLines();
  // Stops the test here if there is no line, since the next check reads the first one.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], StartsWith("Watcher sync error for " + path("blocks/broken.md") + ": "));
  EXPECT_TRUE(hasBlock("fine"));
  EXPECT_FALSE(hasBlock("broken"));
  EXPECT_TRUE(watch().isWatching());
}

TEST_F(LiveWatchTest, PathsAreNormalisedAndHandlersThatEndTogetherReloadOnce) {
  addBlock("a");
  insertComposition(db(), "k1", "chat", {}, "t", "t");
  std::string backslashed = path("blocks/a.md");
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  // The first path uses backslashes and must still find its block. The last has neither a row nor
  // a file and must cause no extra notice. The composition has a row but no file, so it is removed
  // and reported with a null id.
  watch().handleWatchEvent({"remove", {backslashed, path("compositions/chat.md"), path("blocks/b.md")}});
  runFor(700ms);
  EXPECT_FALSE(hasBlock("a"));
  EXPECT_EQ(sink().count(events::kResourcesChanged), 1u);
  EXPECT_EQ(sink().count(events::kCompositionsChanged), 1u);
  EXPECT_THAT(sink().payloads(events::kActiveCompositionChanged),
              ElementsAre(Json{{"compositionId", nullptr}, {"name", "chat"}}));
}

TEST_F(LiveWatchTest, StoppingWithPathsPendingAppliesNothing) {
  addBlock("a");
  event("remove", {"blocks/a.md"});
  // The watch was never started here, yet stopping must still drop the waiting path.
  watch().stopWatching();
  runFor(700ms);
  EXPECT_TRUE(hasBlock("a"));
}

TEST_F(LiveWatchTest, ABurstIsOneFlushInWhichAFailingFileKeepsItsRowAndTheOthersLand) {
  // The row exists before the burst, so the test can tell a kept row from one that was deleted or
  // overwritten.
  insertBlock(db(), "id-broken", "broken", "kept", "t", "t");
  std::vector<std::string> paths;
  for (int i = 0; i < 200; ++i) {
    put("blocks/b" + std::to_string(i) + ".md", block("text " + std::to_string(i)));
    paths.push_back("blocks/b" + std::to_string(i) + ".md");
  }
  put("blocks/broken.md", "---\nkey: [unclosed\n---\n");
  // Placed in the middle, with 100 blocks before it and 100 blocks and a composition after it, so
  // that a failure stopping the rest of the flush would show.
  paths.insert(paths.begin() + 100, "blocks/broken.md");
  put("compositions/chat.md", "---\nmodel: m\n---\n<!-- role: user -->\n\nHi\n");
  paths.push_back("compositions/chat.md");
  watch().startWatching();
  event("create", paths);
  runFor(700ms);
  // The pattern also matches "broken", which has to be left out to count just the 200 new blocks.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM block WHERE name LIKE 'b%' AND name <> 'broken'"), 200);
  EXPECT_EQ(getBlockByName(db(), "broken")->at("content"), "kept");
  EXPECT_THAT(sink().consoleLines(),
              ElementsAre(StartsWith("Watcher sync error for " + path("blocks/broken.md"))));
  // One notice per list for the whole burst.
  EXPECT_EQ(sink().count(events::kResourcesChanged), 1u);
  EXPECT_EQ(sink().count(events::kCompositionsChanged), 1u);
}

}  // namespace
}  // namespace korvella
