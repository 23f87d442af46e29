#include "core/sync/ignore_marks.hpp"

#include <gtest/gtest.h>

namespace korvella {
namespace {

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
  marks.ignoreNextChange(std::filesystem::path("/h/.korvella/csvs") / "t.csv");
  EXPECT_EQ(marks.size(), 1u);
  EXPECT_TRUE(marks.consumeIgnore(std::string_view("/h/.korvella/csvs/t.csv")));
  EXPECT_EQ(marks.size(), 0u);
}

}  // namespace
}  // namespace korvella
