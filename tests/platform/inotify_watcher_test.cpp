/*
 * Runs a folder watcher against the real inotify of Linux: the tests change files under a prepared
 * data folder and compare the reported paths with an expected list. Reports arrive on the
 * watcher's thread and are gathered by a mutex-guarded recorder, while the test's thread waits on
 * it by way of a marker file and then takes and clears what has come. The usual order is therefore
 * start, change, settleAndTake. Some tests leave this path, such as those that block or stop the
 * watcher inside its callback, and one that drives InotifyTree and WatchDebouncer directly without
 * a thread.
 */
#include "src/platform/linux/inotify_watcher.hpp"

#include "core/files/file_io.hpp"
#include "core/util/error.hpp"
#include "src/platform/file_watch.hpp"
#include "tests/core/support/data_folder_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>

namespace korvella {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

constexpr auto kDebounce = 150ms;
// An upper limit, not a delay: a wait ends as soon as its condition holds, so the full time is
// spent only when a report fails to come.
constexpr auto kDeadline = 20s;

void writeText(const fs::path& path, const std::string& text, std::ios::openmode mode = std::ios::trunc) {
  std::ofstream out(path, std::ios::binary | std::ios::out | mode);
  out << text;
  // A fatal assertion needs a void function and leaves only this one, so a caller runs on after a
  // failed write with the failure recorded.
  ASSERT_TRUE(out.good()) << path;
}

// The descriptor that lists the folder is counted too, but equally in each call, so only the
// difference between two counts has a meaning.
std::size_t openDescriptorCount() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// Every reported path as "kind path", in order; safe to fill from the watcher's thread.
class Recorder {
 public:
  // One event with three paths adds three lines but raises the event count by one.
  void add(const WatchEvent& event) {
    std::lock_guard lock(mutex_);
    for (const std::string& path : event.paths) lines_.push_back(event.kind + " " + path);
    ++events_;
    changed_.notify_all();
  }
  // The lines that are already there are checked first, so a report that came before the call is
  // not missed. The predicate runs with the mutex held and must not call this recorder's own
  // methods, which would lock it again.
  bool waitUntil(const std::function<bool(const std::vector<std::string>&)>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, std::chrono::steady_clock::now() + kDeadline,
                               [&] { return done(lines_); });
  }
  // Returns a copy, so the caller can walk through it while the watcher's thread adds more.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::size_t eventCount() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Leaves the event count alone: it runs on over the recorder's whole life.
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::size_t events_ = 0;
};

class InotifyWatcherTest : public test::PreparedDataFolderTest {
 protected:
  // Members go in reverse order of declaration, so the recorder would be destroyed before the
  // watcher. Stopping here keeps a late event from reaching a dead recorder.
  ~InotifyWatcherTest() override { watcher_->stop(); }

  fs::path root() const { return folder.getBasePath(); }
  // A sibling of the root, so a rename between the two crosses the edge of the watched tree.
  fs::path outside() const { return root().parent_path() / "outside"; }
  fs::path at(const std::string& relative) const { return root() / relative; }

  void startWatching() {
    watcher_->start(root(), [this](WatchEvent event) { recorder_.add(event); });
  }

  // Makes a fresh marker file and waits for its report: every change made before it has then
  // been reported, since a path changed earlier falls quiet no later than the marker.
  void settle() {
    // A new number each time, so the wait below cannot be satisfied by the creation of an earlier
    // marker.
    std::string marker = "settle-" + std::to_string(++markers_);
    writeText(at(marker), "");
    std::string line = "create " + at(marker).string();
    ASSERT_TRUE(recorder_.waitUntil([&](const auto& lines) {
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    })) << "no report of "
        << marker;
  }

  // What was reported since the last call, markers left out, paths relative to the root.
  std::vector<std::string> reported() {
    std::vector<std::string> lines;
    std::string prefix = root().string() + "/";
    for (const std::string& line : recorder_.lines()) {
      // The first space ends the kind, so a path that itself contains spaces stays whole.
      std::size_t space = line.find(' ');
      std::string path = line.substr(space + 1);
      EXPECT_THAT(path, StartsWith(prefix));
      std::string relative = path.substr(prefix.size());
      if (relative.starts_with("settle-")) continue;
      lines.push_back(line.substr(0, space + 1) + relative);
    }
    recorder_.clear();
    return lines;
  }

  // A timed-out settle() only leaves itself, so the lines gathered so far are still taken and
  // shown in the caller's comparison.
  std::vector<std::string> settleAndTake() {
    settle();
    return reported();
  }

  std::unique_ptr<FileWatcher> watcher_ = makeFileWatcher(kDebounce);
  Recorder recorder_;
  int markers_ = 0;
};

TEST_F(InotifyWatcherTest, ReportsTheCreationChangeAndRemovalOfAFile) {
  startWatching();
  writeText(at("blocks/a.md"), "one");
  // Opening, writing and closing the new file all fall into one quiet period and come out as a
  // single creation.
  EXPECT_THAT(settleAndTake(), ElementsAre("create blocks/a.md"));
  writeText(at("blocks/a.md"), " two", std::ios::app);
  EXPECT_THAT(settleAndTake(), ElementsAre("modify blocks/a.md"));
  // Changes the mode but not the content, and still has to count as a modification.
  fs::permissions(at("blocks/a.md"), fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_THAT(settleAndTake(), ElementsAre("modify blocks/a.md"));
  fs::remove(at("blocks/a.md"));
  EXPECT_THAT(settleAndTake(), ElementsAre("remove blocks/a.md"));
}

TEST_F(InotifyWatcherTest, ABurstOnOnePathIsOneEvent) {
  startWatching();
  // The path was unknown before the burst and exists after it, so a hundred appends make one
  // creation.
  for (int i = 0; i < 100; ++i) writeText(at("tools/t.json"), "x", std::ios::app);
  EXPECT_THAT(settleAndTake(), ElementsAre("create tools/t.json"));
  for (int i = 0; i < 100; ++i) writeText(at("tools/t.json"), "y", std::ios::app);
  // Now the path was already reported, and a file stands there again when things fall quiet:
  // removal and remaking fold into a modification.
  fs::remove(at("tools/t.json"));
  writeText(at("tools/t.json"), "z");
  EXPECT_THAT(settleAndTake(), ElementsAre("modify tools/t.json"));
  // Gone before it was ever reported as created, yet its removal is still expected.
  writeText(at("tools/brief.json"), "made and gone");
  fs::remove(at("tools/brief.json"));
  EXPECT_THAT(settleAndTake(), ElementsAre("remove tools/brief.json"));
}

TEST_F(InotifyWatcherTest, AFolderMadeWithFilesInsideReportsEveryEntryAndIsWatched) {
  startWatching();
  // An inotify watch covers one folder and not its subfolders. The files below follow at once,
  // possibly before a watch on the new folder is in place, so they must be found either way and
  // reported once.
  fs::create_directory(at("rag/space"));
  writeText(at("rag/space/a.md"), "a");
  writeText(at("rag/space/b.md"), "b");
  fs::create_directories(at("rag/space/sub/deeper"));
  writeText(at("rag/space/sub/deeper/c.md"), "c");
  auto lines = settleAndTake();
  EXPECT_THAT(lines, UnorderedElementsAre("create rag/space", "create rag/space/a.md",
                                          "create rag/space/b.md", "create rag/space/sub",
                                          "create rag/space/sub/deeper", "create rag/space/sub/deeper/c.md"));
  // front() on an empty vector is undefined, so the test has to end here if nothing came.
  ASSERT_FALSE(lines.empty());
  // The comparison above ignores order; this line adds that the parent comes before its contents.
  EXPECT_EQ(lines.front(), "create rag/space");

  // Shows that the deepest new folder received a watch of its own.
  writeText(at("rag/space/sub/deeper/c.md"), "changed");
  EXPECT_THAT(settleAndTake(), ElementsAre("modify rag/space/sub/deeper/c.md"));
}

TEST_F(InotifyWatcherTest, AFolderMovedInOrOutBringsOrTakesItsContents) {
  fs::create_directories(outside() / "space/sub");
  writeText(outside() / "space/a.md", "a");
  writeText(outside() / "space/sub/b.md", "b");
  startWatching();

  // The kernel reports a move for the folder alone. The lines for its three inner entries can come
  // only from listing it.
  fs::rename(outside() / "space", at("rag/space"));
  auto lines = settleAndTake();
  EXPECT_THAT(lines, UnorderedElementsAre("create rag/space", "create rag/space/a.md", "create rag/space/sub",
                                          "create rag/space/sub/b.md"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "create rag/space");
  writeText(at("rag/space/sub/b.md"), "changed");
  EXPECT_THAT(settleAndTake(), ElementsAre("modify rag/space/sub/b.md"));

  // Again the kernel names just the folder, and its contents can no longer be listed at the old
  // path, so the other three lines have to come from what the watcher knew.
  fs::rename(at("rag/space"), outside() / "back");
  EXPECT_THAT(settleAndTake(), UnorderedElementsAre("remove rag/space", "remove rag/space/a.md",
                                                    "remove rag/space/sub", "remove rag/space/sub/b.md"));
  // An inotify watch sticks to the folder itself rather than to its path. If the watch were kept
  // after the move, this write would appear under the old name.
  writeText(outside() / "back/sub/b.md", "no longer watched");
  EXPECT_THAT(settleAndTake(), ElementsAre());
}

TEST_F(InotifyWatcherTest, AFolderRenamedInsideTheRootIsStillWatched) {
  fs::create_directories(at("rag/old/sub"));
  writeText(at("rag/old/a.md"), "a");
  startWatching();

  fs::rename(at("rag/old"), at("rag/new"));
  // A rename is reported as removal and creation: three entries under the old name and three under
  // the new give six lines.
  EXPECT_THAT(settleAndTake(),
              UnorderedElementsAre("remove rag/old", "remove rag/old/a.md", "remove rag/old/sub",
                                   "create rag/new", "create rag/new/a.md", "create rag/new/sub"));
  // The folders are the same ones as before the rename, but changes in them must now carry the new
  // path.
  writeText(at("rag/new/a.md"), "changed");
  writeText(at("rag/new/sub/b.md"), "b");
  EXPECT_THAT(settleAndTake(), ElementsAre("modify rag/new/a.md", "create rag/new/sub/b.md"));
}

TEST_F(InotifyWatcherTest, AFolderRemovedWithItsFilesCanBeMadeAgain) {
  fs::create_directories(at("rag/s"));
  writeText(at("rag/s/a.md"), "a");
  startWatching();
  fs::remove_all(at("rag/s"));
  // remove_all deletes the contents first, and the expected order follows that: the file, then its
  // folder.
  EXPECT_THAT(settleAndTake(), ElementsAre("remove rag/s/a.md", "remove rag/s"));
  // The same path is now a different folder to the kernel, so the old watch does not cover it and
  // a new one is needed.
  fs::create_directory(at("rag/s"));
  writeText(at("rag/s/b.md"), "b");
  EXPECT_THAT(settleAndTake(), ElementsAre("create rag/s", "create rag/s/b.md"));
}

TEST_F(InotifyWatcherTest, AnEntryThatChangesTypeIsRemovedAndCreated) {
  writeText(at("blocks/x.md"), "file");
  startWatching();
  fs::remove(at("blocks/x.md"));
  fs::create_directory(at("blocks/x.md"));
  writeText(at("blocks/x.md/inner.md"), "inner");
  // A file remade as a file within one quiet period is a modification, but here the type differs,
  // so the same path is reported twice, first as removed and then as created.
  EXPECT_THAT(settleAndTake(),
              ElementsAre("remove blocks/x.md", "create blocks/x.md", "create blocks/x.md/inner.md"));

  // The opposite change, from folder to file, where the entry inside the folder has to be reported
  // as removed too.
  fs::remove_all(at("blocks/x.md"));
  writeText(at("blocks/x.md"), "file again");
  EXPECT_THAT(settleAndTake(),
              ElementsAre("remove blocks/x.md/inner.md", "remove blocks/x.md", "create blocks/x.md"));
}

TEST_F(InotifyWatcherTest, AWriteThroughATemporaryFileIsOneEventOfTheFinalPath) {
  startWatching();
  // The space in the pattern ties it to the start of the path. The line "create .tmp" has no slash
  // after the name, so the staging folder itself is kept here.
  auto resourceLines = [](const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    for (const auto& line : lines) {
      if (line.find(" .tmp/") == std::string::npos) kept.push_back(line);
    }
    return kept;
  };
  auto temporaryLines = [](const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    for (const auto& line : lines) {
      if (line.find(" .tmp/") != std::string::npos) kept.push_back(line);
    }
    return kept;
  };

  files::writeFileAtomic(at("blocks/a.md"), "one", folder.tempDir());
  auto lines = settleAndTake();
  EXPECT_THAT(resourceLines(lines), ElementsAre("create .tmp", "create blocks/a.md"));
  // The staging folder was made by this write: its file may be gone before the folder is listed.
  EXPECT_LE(temporaryLines(lines).size(), 1u);
  // Each also holds for an empty list, so the case with no temporary line passes.
  EXPECT_THAT(temporaryLines(lines), Each(StartsWith("remove .tmp/")));

  files::writeFileAtomic(at("blocks/a.md"), "two", folder.tempDir());
  lines = settleAndTake();
  EXPECT_THAT(resourceLines(lines), ElementsAre("modify blocks/a.md"));
  // The staging folder exists and is known by now, so exactly one line for the temporary file is
  // expected, unlike after the first write.
  EXPECT_THAT(temporaryLines(lines), ElementsAre(StartsWith("remove .tmp/")));

  // An editor's way: a hidden file beside the target, renamed over it.
  writeText(at("blocks/.a.md.swp"), "three");
  // The target was known and still exists, which makes it a modification. The hidden file came and
  // went within the quiet period and leaves only a removal.
  fs::rename(at("blocks/.a.md.swp"), at("blocks/a.md"));
  EXPECT_THAT(settleAndTake(), ElementsAre("remove blocks/.a.md.swp", "modify blocks/a.md"));
}

TEST_F(InotifyWatcherTest, AStormOfCreationsIsReportedCompletely) {
  startWatching();
  std::set<std::string> expected;
  for (int i = 0; i < 2000; ++i) {
    // The files lie beside the four folders, not in them: i = 5 gives csvs/1-5.csv.
    std::string relative = "csvs/" + std::to_string(i % 4) + "-" + std::to_string(i) + ".csv";
    if (i < 4) fs::create_directory(at("csvs/" + std::to_string(i)));  // folders amid the storm too
    writeText(at(relative), "a,b\n1,2\n");
    expected.insert("create " + at(relative).string());
  }
  for (int i = 0; i < 4; ++i) expected.insert("create " + at("csvs/" + std::to_string(i)).string());
  // Waits for 2004 lines, 2000 files and 4 folders, before the marker is made, so the storm and
  // the marker each have a deadline of their own.
  ASSERT_TRUE(recorder_.waitUntil([&](const auto& lines) {
    std::size_t seen = 0;
    for (const auto& line : lines) seen += expected.contains(line);
    return seen >= expected.size();
  }));
  auto lines = settleAndTake();
  EXPECT_EQ(lines.size(), expected.size());  // each path once
  EXPECT_THAT(lines, Each(StartsWith("create csvs/")));
}

TEST_F(InotifyWatcherTest, AnOverflowedQueueIsMadeGoodByARescan) {
  std::size_t queueLimit = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queueLimit;
  // A limit that cannot be read stays 0 and skips the test. The number of files grows with the
  // limit, so a very large one is skipped as well.
  if (queueLimit == 0 || queueLimit > 50000) GTEST_SKIP() << "inotify queue limit " << queueLimit;
  // The watcher's thread is held inside deliver while three events a file overflow its queue.
  std::mutex mutex;
  std::condition_variable released;
  // Both flags are guarded by the mutex. One condition variable serves both directions, and the
  // predicates tell the waiters which change they were woken for.
  bool held = false, release = false;
  watcher_->start(root(), [&](WatchEvent event) {
    std::unique_lock lock(mutex);
    held = true;
    released.notify_all();
    // Once release is set it stays set, so later deliveries pass straight through.
    released.wait(lock, [&] { return release; });
    lock.unlock();
    recorder_.add(event);
  });
  // Its only purpose is to bring the watcher's thread into the callback.
  writeText(at("hold"), "");
  {
    // The files must not be made before the thread is held, or it could go on emptying the queue
    // while they are written.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(released.wait_for(lock, kDeadline, [&] { return held; }));
  }
  std::set<std::string> expected;
  // With a limit of 16384 this makes 8192 files, and three events each give 24576, well past the
  // limit.
  for (std::size_t i = 0; i < queueLimit / 2; ++i) {
    std::string relative = "images/" + std::to_string(i) + ".png";
    writeText(at(relative), "png");
    expected.insert("create " + at(relative).string());
  }
  // A removal among the lost events: the rescan has to notice what is missing as well as what is
  // new. fs::remove deletes a folder only when it is empty.
  fs::remove(at("blocks"));
  expected.insert("remove " + at("blocks").string());
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  ASSERT_TRUE(recorder_.waitUntil([&](const auto& lines) {
    std::size_t seen = 0;
    for (const auto& line : lines) seen += expected.contains(line);
    return seen >= expected.size();
  }));
  watcher_->stop();  // before the locals that deliver uses go
}

TEST_F(InotifyWatcherTest, SymbolicLinksAreReportedButNotFollowed) {
  fs::create_directories(outside());
  startWatching();
  // If the link were followed, the two changes made outside below would be reported under
  // rag/link.
  fs::create_directory_symlink(outside(), at("rag/link"));
  EXPECT_THAT(settleAndTake(), ElementsAre("create rag/link"));
  writeText(outside() / "x.md", "outside the root");
  fs::create_directory(outside() / "folder");
  EXPECT_THAT(settleAndTake(), ElementsAre());
  fs::remove(at("rag/link"));
  EXPECT_THAT(settleAndTake(), ElementsAre("remove rag/link"));
}

TEST_F(InotifyWatcherTest, RemovingTheRootReportsEverythingRemoved) {
  writeText(at("blocks/a.md"), "a");
  startWatching();
  fs::remove_all(root());
  // settle() cannot be used here, since its marker would have to be written into the removed root.
  ASSERT_TRUE(recorder_.waitUntil([&](const auto& lines) {
    return std::find(lines.begin(), lines.end(), "remove " + at("blocks/a.md").string()) != lines.end() &&
           std::find(lines.begin(), lines.end(), "remove " + at("csvs").string()) != lines.end();
  }));
  EXPECT_THAT(recorder_.lines(), Each(StartsWith("remove ")));
}

TEST_F(InotifyWatcherTest, StopEndsDeliveryAndReleasesEverything) {
  std::size_t descriptors = openDescriptorCount();
  startWatching();
  // A running watch holds exactly two more descriptors than before; this number has to follow any
  // change in what start opens.
  EXPECT_EQ(openDescriptorCount(), descriptors + 2);
  writeText(at("blocks/pending.md"), "pending when stopped");
  // Comes right after the write, normally within its quiet period, and is called twice to show
  // that stopping a stopped watcher does no harm.
  watcher_->stop();
  watcher_->stop();
  EXPECT_EQ(openDescriptorCount(), descriptors);
  // A baseline rather than a check for 0, because on a slow machine the pending file may have been
  // reported before the stop.
  std::size_t events = recorder_.eventCount();
  writeText(at("blocks/after.md"), "after");
  // Absence can only be shown by waiting: several quiet periods, then nothing must have come.
  std::this_thread::sleep_for(kDebounce * 4);
  EXPECT_EQ(recorder_.eventCount(), events);

  recorder_.clear();
  startWatching();  // a stopped watcher starts again
  // pending.md and after.md already stood at the second start, so they belong to the known state
  // and only this file is a creation.
  writeText(at("blocks/again.md"), "again");
  EXPECT_THAT(settleAndTake(), ElementsAre("create blocks/again.md"));
}

TEST_F(InotifyWatcherTest, StopFromInsideDeliverEndsTheBatch) {
  writeText(at("blocks/old.md"), "old");
  // Raised on the watcher's thread and read on this one, hence atomic.
  std::atomic<int> calls = 0;
  watcher_->start(root(), [&](WatchEvent) {
    ++calls;
    // Runs on the watcher's own thread, so this stop cannot wait for that thread to end.
    watcher_->stop();
  });
  writeText(at("blocks/old.md"), "changed");  // a modify and a create: two events of one batch
  writeText(at("blocks/new.md"), "new");
  auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (calls == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  watcher_->stop();
  // Delivery of the second event after the stop would make this 2.
  EXPECT_EQ(calls, 1);
}

// start returns before the files' signatures are taken (the watcher's thread takes them next):
// changes made at once are reported against what stood at the start all the same.
TEST_F(InotifyWatcherTest, ChangesRightAfterTheStartAreReportedWhileTheRecordIsMade) {
  // So many files make the record take long enough for the changes below to have a good chance of
  // falling into it.
  for (int i = 0; i < 5000; ++i) writeText(at("blocks/" + std::to_string(i) + ".md"), "block");
  startWatching();
  writeText(at("blocks/0.md"), "changed");
  writeText(at("blocks/4999.md"), "changed");
  fs::remove(at("blocks/2500.md"));
  fs::create_directory(at("blocks/new"));
  writeText(at("blocks/new/inside.md"), "new");
  // The order matters here: the lines follow the order in which the changes were made.
  EXPECT_THAT(settleAndTake(),
              ElementsAre("modify blocks/0.md", "modify blocks/4999.md", "remove blocks/2500.md",
                          "create blocks/new", "create blocks/new/inside.md"));
  writeText(at("blocks/1.md"), "changed once the record is made");
  EXPECT_THAT(settleAndTake(), ElementsAre("modify blocks/1.md"));
}

TEST_F(InotifyWatcherTest, StopWhileTheRecordIsMadeEndsTheWatchAndReleasesEverything) {
  for (int i = 0; i < 5000; ++i) writeText(at("blocks/" + std::to_string(i) + ".md"), "block");
  std::size_t descriptors = openDescriptorCount();
  for (int round = 0; round < 10; ++round) {
    startWatching();
    // Only odd rounds leave a change behind, so stops with and without something to report are
    // both covered.
    if (round % 2) writeText(at("blocks/" + std::to_string(round) + ".md"), "changed");
    watcher_->stop();
    EXPECT_EQ(openDescriptorCount(), descriptors);
  }
  // Each stop follows its change at once, before the quiet period could pass.
  EXPECT_EQ(recorder_.eventCount(), 0u);
  startWatching();
  writeText(at("blocks/1.md"), "again");
  // The files 3, 5, 7 and 9 were changed in earlier rounds too, but that content stood at this
  // start and is not reported.
  EXPECT_THAT(settleAndTake(), ElementsAre("modify blocks/1.md"));
}

TEST_F(InotifyWatcherTest, StartFailsWithAClearError) {
  writeText(at("plain-file"), "");
  struct Case {
    fs::path root;
    std::string message;
  };
  const Case cases[] = {
      {at("missing"),
       "Watching a folder failed for \"" + at("missing").string() + "\": No such file or directory"},
      {at("plain-file"),
       "Watching a folder failed for \"" + at("plain-file").string() + "\": it is not a folder"},
      {fs::path(), "Watching a folder failed for \"\": no folder was given"},
  };
  for (const Case& c : cases) {
    auto watcher = makeFileWatcher(kDebounce);
    try {
      watcher->start(c.root, [](WatchEvent) {});
      ADD_FAILURE() << "started on " << c.root;
    } catch (const Error& error) {
      // The message is a std::string, so this compares the full text and not pointers.
      EXPECT_EQ(error.what(), c.message);
    }
    // Stopping after a failed start has to be harmless.
    watcher->stop();
  }

  startWatching();
  // A second start on a running watcher is refused.
  EXPECT_THROW(startWatching(), Error);
}

TEST_F(InotifyWatcherTest, PathsAreAbsoluteAndNormalWhateverTheRootLooksLike) {
  // The root is given with a detour through "..". reported() checks each path against the plain
  // root, so a detour left in the reports would fail there.
  watcher_->start(root() / "blocks" / ".." / "", [this](WatchEvent event) { recorder_.add(event); });
  writeText(at("blocks/a.md"), "a");
  EXPECT_THAT(settleAndTake(), ElementsAre("create blocks/a.md"));
}

// After the kernel's queue overflows the tree is listed again; the difference from what was
// known last is noted, nothing else.
TEST_F(InotifyWatcherTest, ARescanReportsExactlyWhatChanged) {
  writeText(at("blocks/same.md"), "same");
  writeText(at("blocks/changed.md"), "old");
  writeText(at("blocks/gone.md"), "gone");
  fs::create_directories(at("rag/old"));
  writeText(at("rag/old/a.md"), "a");
  FileDescriptor inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  WatchDebouncer changes(kDebounce);
  // Declared last so that it is destroyed before the descriptor and the debouncer it was given.
  InotifyTree tree(inotify.get(), root().string(), changes);
  tree.watchAll();
  // The first listing is the starting point and must not itself count as a change.
  EXPECT_TRUE(changes.empty());

  // Nothing reads the inotify events in this test, so the changes below can be found only by
  // comparing listings.
  writeText(at("blocks/new.md"), "new");
  writeText(at("blocks/changed.md"), "new content");
  fs::remove(at("blocks/gone.md"));
  fs::rename(at("rag/old"), at("rag/new"));
  auto takeAll = [&] {
    tree.rescan();
    // Asks as if an hour had passed, far beyond the 150 ms quiet period, so everything noted is
    // due without sleeping.
    auto due = changes.takeDue(WatchDebouncer::Clock::now() + 1h);
    auto events = watchEventsFor(due, [&](const std::string& path) { return tree.typeOf(path); });
    tree.reported(due);
    std::vector<std::string> lines;
    for (const auto& event : events) {
      for (const auto& path : event.paths)
        lines.push_back(event.kind + " " + path.substr(root().string().size() + 1));
    }
    return lines;
  };
  EXPECT_THAT(
      takeAll(),
      UnorderedElementsAre("create blocks/new.md", "modify blocks/changed.md", "remove blocks/gone.md",
                           "remove rag/old", "remove rag/old/a.md", "create rag/new", "create rag/new/a.md"));
  // Nothing changed in between, so a second rescan has to find the new state already known.
  EXPECT_THAT(takeAll(), ElementsAre());
}

}  // namespace
}  // namespace korvella
