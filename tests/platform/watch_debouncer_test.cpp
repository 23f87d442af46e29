/*
 * Drives the debouncer with made-up times instead of sleeping, so each deadline can be checked to
 * the millisecond. Changes go in through `note`, with what stood at the path before the change.
 * `takeDue` hands back the paths that have gone quiet and removes them from the pending set.
 * `watchEventsFor` then compares each path's earliest `before` with what a lookup callback says is
 * there now, and groups the results into events.
 */
#include "src/platform/watch_debouncer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace korvella {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Clock = WatchDebouncer::Clock;

// The clock's epoch serves as a fixed origin; only offsets from it matter, so no test reads the
// real time.
const Clock::time_point t0{};

std::vector<std::string> pathsOf(const std::vector<WatchDebouncer::Due>& due) {
  std::vector<std::string> paths;
  for (const auto& entry : due) paths.push_back(entry.path);
  return paths;
}

// "kind path" per path, in order, so a case reads as one list.
std::vector<std::string> flatten(const std::vector<WatchEvent>& events) {
  std::vector<std::string> lines;
  for (const auto& event : events) {
    for (const auto& path : event.paths) lines.push_back(event.kind + " " + path);
  }
  return lines;
}

TEST(WatchDebouncerTest, KindComparesTheStartOfThePeriodWithWhatStandsNow) {
  struct Case {
    const char* name;
    std::vector<EntryType> befores;  // `before` of each change, in order
    EntryType now;
    std::vector<std::string> expected;
  };
  const EntryType none = EntryType::None, file = EntryType::File, folder = EntryType::Folder;
  const Case cases[] = {
      {"created", {none}, file, {"create /r/p"}},
      {"created then written", {none, file, file}, file, {"create /r/p"}},
      {"written", {file, file}, file, {"modify /r/p"}},
      {"removed", {file}, none, {"remove /r/p"}},
      {"written then removed", {file, file}, none, {"remove /r/p"}},
      {"created then removed", {none, file}, none, {"remove /r/p"}},
      {"removed then made again", {file, none}, file, {"modify /r/p"}},
      {"renamed over", {file}, file, {"modify /r/p"}},
      {"folder made", {none}, folder, {"create /r/p"}},
      {"file replaced by a folder", {file, none}, folder, {"remove /r/p", "create /r/p"}},
      {"folder replaced by a file", {folder, none}, file, {"remove /r/p", "create /r/p"}},
  };
  // Only the first of `befores` and `now` decide the kind. For "created then written" the first is
  // None and `now` is File, giving create, although the later changes saw a file.
  for (const Case& c : cases) {
    WatchDebouncer debouncer(100ms);
    Clock::time_point at = t0;
    // `at` advances before each call, so it ends on the time of the last change, and `at + 100ms`
    // below is exactly the end of the quiet period.
    for (EntryType before : c.befores) debouncer.note("/r/p", before, at += 10ms);
    auto due = debouncer.takeDue(at + 100ms);
    auto events = watchEventsFor(due, [&](const std::string&) { return c.now; });
    EXPECT_EQ(flatten(events), c.expected) << c.name;
    EXPECT_TRUE(debouncer.empty()) << c.name;
  }
}

TEST(WatchDebouncerTest, APathIsDueOnlyAfterAQuietPeriod) {
  WatchDebouncer debouncer(200ms);
  EXPECT_EQ(debouncer.nextDue(), std::nullopt);
  debouncer.note("/r/a", EntryType::None, t0);
  debouncer.note("/r/a", EntryType::File, t0 + 150ms);
  // The second change restarts the wait: 150ms + 200ms = 350ms, not the 200ms the first change
  // alone would give.
  EXPECT_EQ(debouncer.nextDue(), t0 + 350ms);
  EXPECT_TRUE(debouncer.takeDue(t0 + 349ms).empty());
  auto due = debouncer.takeDue(t0 + 350ms);
  ASSERT_EQ(due.size(), 1u);
  // The later note moved the deadline but did not overwrite the None recorded by the first.
  EXPECT_EQ(due[0].before, EntryType::None);
  EXPECT_FALSE(debouncer.isPending("/r/a"));
  EXPECT_EQ(debouncer.nextDue(), std::nullopt);
}

TEST(WatchDebouncerTest, PathsDueTogetherKeepTheOrderOfTheirFirstChange) {
  WatchDebouncer debouncer(100ms);
  debouncer.note("/r/a", EntryType::None, t0);
  debouncer.note("/r/b", EntryType::File, t0 + 10ms);
  debouncer.note("/r/c", EntryType::None, t0 + 20ms);
  debouncer.note("/r/a", EntryType::File, t0 + 30ms);  // now due last, still reported first
  debouncer.note("/r/d", EntryType::None, t0 + 40ms);
  // The deadlines are b 110ms, c 120ms, a 130ms and d 140ms, so 140ms is the earliest time that
  // releases all four together.
  auto due = debouncer.takeDue(t0 + 140ms);
  EXPECT_THAT(pathsOf(due), ElementsAre("/r/a", "/r/b", "/r/c", "/r/d"));

  std::map<std::string, EntryType> now{
      {"/r/a", EntryType::File}, {"/r/c", EntryType::File}, {"/r/d", EntryType::File}};
  // `/r/b` is missing from the map, so the lookup answers None and its earlier File becomes a
  // remove.
  auto events = watchEventsFor(
      due, [&](const std::string& path) { return now.contains(path) ? now[path] : EntryType::None; });
  ASSERT_EQ(events.size(), 3u);  // neighbours of one kind share an event
  EXPECT_EQ(events[0].kind, kWatchCreate);
  EXPECT_THAT(events[0].paths, ElementsAre("/r/a"));
  EXPECT_EQ(events[1].kind, kWatchRemove);
  EXPECT_EQ(events[2].kind, kWatchCreate);
  EXPECT_THAT(events[2].paths, ElementsAre("/r/c", "/r/d"));
}

TEST(WatchDebouncerTest, AFileWaitsForItsPendingFolder) {
  // A copy tool that sets the folder's times last: the files fall quiet first but must not be
  // reported before the folder that holds them.
  WatchDebouncer debouncer(100ms);
  debouncer.note("/r/space", EntryType::None, t0);
  debouncer.note("/r/space/doc.md", EntryType::None, t0 + 10ms);
  debouncer.note("/r/other.md", EntryType::None, t0 + 20ms);
  debouncer.note("/r/space", EntryType::Folder, t0 + 50ms);
  // `doc.md` has been quiet since 110ms but is held back, as its folder is pending until 150ms.
  // `other.md`, due at 120ms, has no pending folder and goes out alone.
  EXPECT_THAT(pathsOf(debouncer.takeDue(t0 + 125ms)), ElementsAre("/r/other.md"));
  EXPECT_EQ(debouncer.nextDue(), t0 + 150ms);
  auto due = debouncer.takeDue(t0 + 150ms);
  EXPECT_THAT(pathsOf(due), ElementsAre("/r/space", "/r/space/doc.md"));
  EXPECT_EQ(due[0].before, EntryType::None);
  EXPECT_TRUE(debouncer.empty());
}

TEST(WatchDebouncerTest, ClearDropsEveryPendingPath) {
  WatchDebouncer debouncer(100ms);
  debouncer.note("/r/a", EntryType::None, t0);
  debouncer.clear();
  EXPECT_TRUE(debouncer.takeDue(t0 + 1s).empty());
  // An entry that survived `clear` would still carry None as its `before`, so File here shows that
  // the path started afresh.
  debouncer.note("/r/a", EntryType::File, t0 + 1s);
  EXPECT_EQ(debouncer.takeDue(t0 + 2s).at(0).before, EntryType::File);
}

}  // namespace
}  // namespace korvella
