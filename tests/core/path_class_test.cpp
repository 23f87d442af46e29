// classifyPath over a table of paths below (and beside) a real data folder.

#include "core/sync/path_class.hpp"

#include "tests/core/support/data_folder_fixture.hpp"

#include <gtest/gtest.h>

namespace korvella {
namespace {

class PathClassTest : public test::PreparedDataFolderTest {};

TEST_F(PathClassTest, MapsEachResourcePathToItsKindAndName) {
  struct Case {
    const char* relative;  // below the data folder; "" is the folder itself
    const char* expected;  // "kind name [space]" or "none"
  };
  const Case cases[] = {
      {"blocks/intro.md", "block intro"},
      {"tools/get_weather.json", "tool get_weather"},
      {"response-formats/answer.json", "response-format answer"},
      {"rag/docs/guide.md", "rag guide docs"},
      {"rag/docs", "rag docs"},
      {"rag/notes.txt", "rag notes.txt"},  // any entry directly in rag is a space
      {"images/logo.png", "image logo.png"},
      {"images/drawing.svg", "image drawing.svg"},  // any entry directly in images
      {"csvs/people.csv", "csv people"},
      {"compositions/chat.md", "composition chat"},
      {"blocks/intro.MD", "none"},
      {"blocks/intro.txt", "none"},
      {"blocks/sub/intro.md", "none"},
      {"rag/docs/guide.txt", "none"},
      {"rag/docs/deeper/guide.md", "none"},
      {"csvs/people.tsv", "none"},
      {"schemas/old.json", "none"},
      {".tmp/write-1.tmp", "none"},
      {"blocks", "none"},
      {"", "none"},
      {"blocks//intro.md", "none"},
      {"rag/", "none"},
  };
  std::string base = normalizePath(folder.getBasePath().string());
  for (const auto& c : cases) {
    std::string path = std::string(c.relative).empty() ? base : base + "/" + c.relative;
    auto found = classifyPath(folder, path);
    std::string got = "none";
    if (found) {
      got = std::string(resourceKindText(found->type)) + " " + found->name;
      if (found->spaceName) got += " " + *found->spaceName;
    }
    EXPECT_EQ(got, c.expected) << c.relative;
  }
}

TEST_F(PathClassTest, ComparesPathsWithEverySeparatorAsSlash) {
  std::string base = normalizePath(folder.getBasePath().string());
  std::string backslashed = base + "\\rag\\docs\\guide.md";
  auto found = classifyPath(folder, backslashed);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "guide");
  EXPECT_EQ(found->spaceName, "docs");
}

TEST_F(PathClassTest, PathsOutsideTheDataFolderAreNoResource) {
  std::string base = normalizePath(folder.getBasePath().string());
  EXPECT_FALSE(classifyPath(folder, "/elsewhere/blocks/a.md"));
  // A sibling whose name begins with the data folder's name.
  EXPECT_FALSE(classifyPath(folder, base + "-old/blocks/a.md"));
  EXPECT_FALSE(classifyPath(folder, base + "blocks/a.md"));
}

}  // namespace
}  // namespace korvella
