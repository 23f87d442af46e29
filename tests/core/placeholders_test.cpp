/*
 * Checks the search for {{resource}} and [[variable]] placeholders against a table of cases shared
 * as JSON, then replacement, then speed on long runs of openings. A match carries byte offsets
 * into the UTF-8 text, and replacement relies on them to copy what lies between matches.
 */
#include "core/resolution/placeholders.hpp"

#include "core/util/js_text.hpp"
#include "tests/core/support/case_table.hpp"

#include <gtest/gtest.h>

namespace korvella {
namespace {

std::vector<std::string> groupsOf(const std::vector<PlaceholderMatch>& matches) {
  std::vector<std::string> groups;
  for (const auto& match : matches) groups.push_back(match.group);
  return groups;
}

TEST(Placeholders, MatchAsTheJavaScriptPatternsDo) {
  const Json table = test::loadCaseTable("placeholders.json");
  for (const Json& c : table["cases"]) {
    const std::string text = c["text"];
    SCOPED_TRACE(c["note"].get<std::string>());
    EXPECT_EQ(groupsOf(findResourcePlaceholders(text)), c["resources"].get<std::vector<std::string>>());
    EXPECT_EQ(groupsOf(findVariablePlaceholders(text)), c["variables"].get<std::vector<std::string>>());
    auto matches = findPlaceholders(text);
    // Stops this test on a mismatch, because the loop below uses the same index in both lists.
    ASSERT_EQ(matches.size(), c["placeholders"].size());
    for (std::size_t i = 0; i < matches.size(); ++i) {
      const Json& expected = c["placeholders"][i];
      EXPECT_EQ(matches[i].kind == PlaceholderKind::Resource ? "resource" : "variable", expected["kind"]);
      EXPECT_EQ(matches[i].group, expected["group"]);
      EXPECT_EQ(matches[i].name, expected["name"]);
      // The table counts in UTF-16 units and begin counts bytes, so the text before the match is
      // measured again. For "é{{a}}" begin is 2 and the index is 1.
      EXPECT_EQ(utf16Length(text.substr(0, matches[i].begin)), expected["index"].get<std::size_t>());
      // The range from begin to end includes both pairs of brackets; group is exactly what stands
      // between them.
      EXPECT_EQ(text.substr(matches[i].begin, matches[i].end - matches[i].begin),
                (expected["kind"] == "resource" ? "{{" : "[[") + matches[i].group +
                    (expected["kind"] == "resource" ? "}}" : "]]"));
    }
  }
}

TEST(Placeholders, ReplaceMatchesKeepsTheTextBetween) {
  const std::string text = "<{{a}}|{{b}}>";
  // Replacements are paired with matches by position. The second one looks like a placeholder
  // itself and must come out as it is, not be searched again.
  EXPECT_EQ(replaceMatches(text, findResourcePlaceholders(text), {"1", "{{2}}"}), "<1|{{2}}>");
  EXPECT_EQ(replaceMatches("plain", {}, {}), "plain");
}

TEST(Placeholders, AHostileTextIsScannedInLinearTime) {
  // Every opening pair sees the same closing character, which is no closing pair: rescanning
  // for it from each of the 200,000 openings would take minutes, one pass takes milliseconds.
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "{{";
  text += "}x";
  for (int i = 0; i < 100000; ++i) text += "[[";
  EXPECT_TRUE(findPlaceholders(text + "]x").empty());
  auto matches = findPlaceholders(text + "x]]");
  ASSERT_EQ(matches.size(), 1u);
  // 200,000 bytes of braces and the two of "}x" come first, so the match starts at the first
  // square pair, not at the one nearest the closing pair.
  EXPECT_EQ(matches[0].begin, 200002u);
}

}  // namespace
}  // namespace korvella
