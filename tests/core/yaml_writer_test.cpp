/*
 * Holds dumpYaml to two things: the exact text it writes for known headers, and that parseYaml
 * reads its output back as the value it came from. The golden table serves the first and also
 * checks the reader alone; then come the edges of line folding and long keys, and last 20000
 * random texts that mix awkward characters.
 */
#include "core/files/yaml_writer.hpp"
#include "core/files/yaml_reader.hpp"
#include "tests/core/support/case_table.hpp"

#include <gtest/gtest.h>

#include <random>

namespace korvella {
namespace {

TEST(DumpYaml, WritesTheGoldenTexts) {
  for (const Json& c : test::loadCaseTable("yaml_writer.json")) {
    EXPECT_EQ(dumpYaml(c["header"]), c["yaml"].get<std::string>()) << c["note"];
  }
}

// Whatever the writer picks, reading it back gives the value written (numbers aside, whose
// JavaScript forms read back as the same doubles).
TEST(DumpYaml, GoldenTextsReadBackAsTheirValues) {
  for (const Json& c : test::loadCaseTable("yaml_writer.json")) {
    // The stored text is read here, not fresh dumpYaml output, so a mismatch does not come from
    // the writer.
    Json back = parseYaml(c["yaml"].get<std::string>());
    EXPECT_EQ(stringifyJs(back), stringifyJs(c["header"])) << c["note"];
  }
}

TEST(DumpYaml, NeverNarrowsLinesBelowFortyCharacters) {
  // 30 levels down the width would be 80 - 62; it stays 40.
  std::string forty = "aaaa bbbb cccc dddd eeee ffff gggg hhhhh";
  ASSERT_EQ(forty.size(), 40u);
  Json fits = forty;
  // One character decides: 40 fit on the line, 41 have to fold.
  Json folds = forty + "i";
  for (int level = 0; level < 30; ++level) {
    fits = Json{{"k", fits}};
    folds = Json{{"k", folds}};
  }
  // The text itself has no ">", so finding one would mean that a folded block was chosen.
  EXPECT_EQ(dumpYaml(fits).find('>'), std::string::npos);
  // The minus tells a YAML reader to drop the final line break, since the text ends without one.
  EXPECT_NE(dumpYaml(folds).find(">-"), std::string::npos);
  EXPECT_EQ(parseYaml(dumpYaml(folds)), folds);
}

TEST(DumpYaml, WritesKeysLongerThan1024CharactersAsExplicitEntries) {
  // YAML limits a key in the ordinary "key: value" form to 1024 characters; a longer one needs the
  // "? " form.
  std::string key(1100, 'k');
  Json header = {{key, {{"a", 1}, {"b", "x"}}}, {"next", true}};
  std::string yaml = dumpYaml(header);
  // rfind from position 0 can match only at the very start, so this checks that the text begins
  // with the long key's entry.
  EXPECT_EQ(yaml.rfind("? ", 0), 0u);
  EXPECT_EQ(parseYaml(yaml), header);
}

// Random texts built from the characters that decide between the styles, at the places the
// writer treats differently (value, nested value, key, list item), must read back unchanged;
// some end in a line long enough to fold and in up to three line breaks.
TEST(DumpYaml, RandomAwkwardTextsReadBackUnchanged) {
  // Alone or joined, these pieces can pass for something other than text: yes, null or 1.5 left
  // unquoted may read as another type, "#" can start a comment, and U+0085 and U+2028 count as
  // line breaks in YAML 1.1.
  const std::vector<std::string> pieces = {"a",
                                           "b",
                                           " ",
                                           "  ",
                                           "\n",
                                           "\n\n",
                                           "-",
                                           ":",
                                           "#",
                                           "'",
                                           "\"",
                                           "\t",
                                           "\r",
                                           "é",
                                           "😀",
                                           "\u00a0",
                                           "\u0085",
                                           "|",
                                           ">",
                                           "0",
                                           "1",
                                           ".",
                                           "e",
                                           "~",
                                           "\u2028",
                                           "\\",
                                           "!",
                                           "&",
                                           "*",
                                           "?",
                                           "[",
                                           "{",
                                           ",",
                                           "%",
                                           "@",
                                           "`",
                                           "yes",
                                           "null",
                                           "true",
                                           "2025-03-01",
                                           "1.5",
                                           "0x1F",
                                           "loremipsumdolorsitamet",
                                           "consectetur ",
                                           "\ufeff",
                                           "\x7f",
                                           "\x01"};
  std::mt19937 random(20250301);
  for (int n = 0; n < 20000; ++n) {
    std::string text;
    // Counts pieces, not characters: 0 to 11, and about one time in five eight times that, so up
    // to 88. Zero can leave the text empty, which must survive as a value and as a key.
    int length = static_cast<int>(random() % 12) * (random() % 5 == 0 ? 8 : 1);
    for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
    // A line long enough to fold, and the final line breaks that decide the chomping.
    if (random() % 4 == 0)
      text += "Say it once and then say it again, slowly and clearly, so that all hear it twice.";
    if (random() % 3 == 0) text += std::string(random() % 4, '\n');
    Json header;
    switch (random() % 4) {
      case 0:
        header = {{"k", text}};
        break;
      case 1:
        header = {{"a", {{"b", text}}}, {"z", 1}};
        break;
      case 2:
        header = {{text, "v"}, {"after", text}};
        break;
      default:
        header = {{"list", Json::array({text, Json{{"x", text}}})}};
        break;
    }
    std::string yaml = dumpYaml(header);
    // ASSERT stops at the first text that fails instead of reporting thousands; the seed is fixed,
    // so the same text comes up again on the next run.
    ASSERT_EQ(parseYaml(yaml), header) << yaml;
  }
}

}  // namespace
}  // namespace korvella
