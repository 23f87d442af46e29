/*
 * Exercises the marks that let the system's own file changes pass without being handled as outside
 * edits. A change is made, its path is marked, and the later event asks whether to skip it; asking
 * uses up the mark whatever the answer. The first test drives this as scripted steps on path
 * texts, the last on real files, where the state of the path at marking time is compared with its
 * state when the event arrives.
 */
#include "core/files/ignore_marks.hpp"
#include "core/files/file_io.hpp"
#include "tests/core/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace korvella {
namespace {

// The paths in these scripts are not created. A path that is missing both when marked and when
// consumed counts as unchanged, so its mark still skips.
TEST(IgnoreMarks, SkipOneEventPerMarkWhateverTheSeparators) {
  struct Step {
    enum { Mark, Consume, Clear } action;
    const char* path;
    bool expected;  // what consumeIgnore gives
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // Marks form a set and not a counter: two marks on "/h/a" skip one event, and the second consume
  // gives false. Separators are treated as equal, but letter case and a trailing slash are not.
  const Case cases[] = {
      {"backslashes then slashes",
       {{Step::Mark, "C:\\home\\.korvella\\blocks\\a.md", false},
        {Step::Consume, "C:/home/.korvella/blocks/a.md", true},
        {Step::Consume, "C:/home/.korvella/blocks/a.md", false}}},
      {"slashes then backslashes",
       {{Step::Mark, "/h/.korvella/tools/t.json", false},
        {Step::Consume, "\\h\\.korvella\\tools\\t.json", true}}},
      {"marked twice, consumed once",
       {{Step::Mark, "/h/a", false},
        {Step::Mark, "/h/a", false},
        {Step::Consume, "/h/a", true},
        {Step::Consume, "/h/a", false}}},
      {"unmarked path",
       {{Step::Mark, "/h/a", false}, {Step::Consume, "/h/b", false}, {Step::Consume, "/h/a", true}}},
      {"exact text only",
       {{Step::Mark, "/h/A.md", false},
        {Step::Consume, "/h/a.md", false},
        {Step::Consume, "/h/A.md/", false}}},
      {"clear removes every mark",
       {{Step::Mark, "/h/a", false},
        {Step::Mark, "/h/b", false},
        {Step::Clear, "", false},
        {Step::Consume, "/h/a", false},
        {Step::Consume, "/h/b", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IgnoreMarks marks;
    for (const auto& step : c.steps) {
      switch (step.action) {
        case Step::Mark:
          marks.ignoreNextChange(std::string_view(step.path));
          break;
        case Step::Consume:
          EXPECT_EQ(marks.consumeIgnore(std::string_view(step.path)), step.expected) << step.path;
          break;
        case Step::Clear:
          marks.clearIgnoreSet();
          break;
      }
    }
  }
}

TEST(IgnoreMarks, TakeFileSystemPaths) {
  IgnoreMarks marks;
  // A path object and a plain text must lead to the same mark, since one side may hold a path and
  // the other the text of an event.
  marks.ignoreNextChange(std::filesystem::path("/h/.korvella/csvs") / "t.csv");
  EXPECT_EQ(marks.size(), 1u);
  EXPECT_TRUE(marks.consumeIgnore(std::string_view("/h/.korvella/csvs/t.csv")));
  EXPECT_EQ(marks.size(), 0u);
}

// A mark skips only the system's own bytes: when the path holds something else by the time its
// event arrives (an outside edit folded into the same quiet period), the event is handled.
TEST(IgnoreMarks, SkipOnlyWhileThePathHoldsWhatTheSystemLeft) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> before;  // the system's own change, then marked
    std::function<void(const fs::path&)> after;   // what happens before the event arrives
    bool skipped;
  };
  // The returned function keeps only the pointer, which is fine for the string literals passed
  // here as they live as long as the program.
  auto write = [](const char* text) {
    return [text](const fs::path& path) { files::writeFileAtomic(path, text, path.parent_path() / ".tmp"); };
  };
  // Removing a path that does not exist is no error, which "own removal" relies on: the file was
  // never there, and the mark is set on a missing path.
  auto remove = [](const fs::path& path) { fs::remove_all(path); };
  auto nothing = [](const fs::path&) {};
  auto makeFolder = [](const fs::path& path) { fs::create_directory(path); };
  // The comparison goes by content, so writing "mine" twice still skips, while "theirs" does not.
  const Case cases[] = {
      {"own write, untouched", write("mine"), nothing, true},
      {"own write, then an outside edit", write("mine"), write("theirs"), false},
      {"own write, then written again with the same bytes", write("mine"), write("mine"), true},
      {"own write, then removed", write("mine"), remove, false},
      {"own removal, still gone", remove, nothing, true},
      {"own removal, then written outside", remove, write("theirs"), false},
      {"own folder, still there", makeFolder, nothing, true},
      {"own folder, then removed", makeFolder, remove, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    fs::path path = folder / "a.md";
    IgnoreMarks marks;
    c.before(path);
    // The mark must follow the change, because it records what the path holds at this moment. Set
    // before the write, it would remember the older state and the system's own event would be
    // handled.
    marks.ignoreNextChange(path);
    c.after(path);
    EXPECT_EQ(marks.consumeIgnore(path), c.skipped);
    // The mark is gone even where the event was not skipped, so a stale one cannot swallow a later
    // event.
    EXPECT_EQ(marks.size(), 0u);
    EXPECT_FALSE(marks.consumeIgnore(path));
  }
}

}  // namespace
}  // namespace korvella
