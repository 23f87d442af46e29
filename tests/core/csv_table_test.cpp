/*
 * Checks that whole tables survive the way through text. The writer joins records with "\r\n" and
 * quotes each field that could mislead a later reader; the reader must give back the same headers
 * and rows from that text. Text of other programs instead has its line end and delimiter detected,
 * and isSystemCsvText tells the two sorts apart.
 */
#include "core/text/csv_table.hpp"

#include <gtest/gtest.h>

namespace korvella {
namespace {

using Rows = std::vector<CsvRecord>;

TEST(CsvTableWriter, WritesRecordsJoinedByCrLfWithoutAFinalLineEnd) {
  struct Case {
    CsvRecord headers;
    Rows rows;
    std::string expected;
  };
  // Quoting keeps apart what would look alike: a row with one empty field becomes a pair of
  // quotes, a row without fields an empty line. A header that starts with a byte order mark is
  // quoted, so the text begins with a quote and not with the mark.
  const Case cases[] = {
      {{"name", "note"}, {{"Ann", "hi, \"there\""}}, "name,note\r\nAnn,\"hi, \"\"there\"\"\""},
      {{"a"}, {{" lead"}, {"trail "}}, "a\r\n\" lead\"\r\n\"trail \""},
      {{}, {}, ""},
      {{"a", "b"}, {}, "a,b"},
      {{"a", "b"}, {{"1"}, {"1", "2", "3"}}, "a,b\r\n1\r\n1,2,3"},  // rows keep their lengths
      {{"a"}, {{}, {"x"}}, "a\r\n\r\nx"},                           // a row without fields: empty line
      {{"a"}, {{""}, {"x"}}, "a\r\n\"\"\r\nx"},                     // one empty field stays visible
      {{}, {{"x"}}, "\"\"\r\nx"},                                   // so do empty headers before rows
      {{"a;b", "c|d", "e\tf", "g\x1eh", "i\x1fj"}, {}, "\"a;b\",\"c|d\",\"e\tf\",\"g\x1eh\",\"i\x1fj\""},
      {{"\xEF\xBB\xBFid"}, {}, "\"\xEF\xBB\xBFid\""},
  };
  for (const auto& c : cases) EXPECT_EQ(writeCsvTable(c.headers, c.rows), c.expected) << c.expected;
}

TEST(CsvTableReader, ReadsBackEveryTableItWrote) {
  struct Case {
    CsvRecord headers;
    Rows rows;
  };
  // The field ";x;y with its leading quote is written as """;x;y", which puts quotes right beside
  // a delimiter. Rows without fields are not among the cases, because they are written as empty
  // lines and the reader skips those.
  const Case cases[] = {
      {{"note"}, {{"a;b"}, {"c;d;e"}, {"f;g"}}},  // would split at ";" if detected
      {{"cmd"}, {{"ls | wc"}, {"a|b"}}},
      {{"tsv"}, {{"a\tb"}, {"c\td"}}},
      {{"k", "v"}, {{"a;b;c", "d;e;f"}, {"g;h;i", "j;k;l"}}},
      {{"h1", "h2"}, {{"a", "\";x;y"}, {"b", "\";x;y"}}},  // quotes beside delimiters
      {{"a", "\";x;y"}, {{"b", "\";x;y"}}},                // ";" would give more fields, evenly
      {{"multi"}, {{"line one\r\nline two"}, {"cr\ronly"}, {"lf\nonly"}}},
      {{" spaced ", "\"quoted\""}, {{"", ""}, {","}}},
      {{"a"}, {{""}, {"x"}, {""}}},
      {{"\xEF\xBB\xBF"
        "first"},
       {{"\xEF\xBB\xBF"}}},
      {{"ragged"}, {{"1", "2"}, {"3"}, {"4", "5", "6"}}},
  };
  for (const auto& c : cases) {
    std::string text = writeCsvTable(c.headers, c.rows);
    CsvTable table = readCsvTable(text);
    EXPECT_EQ(table.headers, c.headers) << text;
    EXPECT_EQ(table.rows, c.rows) << text;
    // The writer's own output must be recognised, or its text would be read with a guessed
    // delimiter.
    EXPECT_TRUE(isSystemCsvText(text, detectCsvLineEnd(text))) << text;
  }
}

TEST(CsvTableReader, ReadsFilesFromOtherProgramsWithTheirDelimiter) {
  struct Case {
    std::string text;
    CsvRecord headers;
    Rows rows;
  };
  // Needless quotes, bare "\r" line ends and empty lines are all accepted. In the broken case the
  // unpaired quote stays in the text and the line still splits at its comma. An empty text gives a
  // table with neither headers nor rows.
  const Case cases[] = {
      {"name;note\r\nAnn;hi\r\n", {"name", "note"}, {{"Ann", "hi"}}},
      {"a\tb\nc\td\n", {"a", "b"}, {{"c", "d"}}},
      {"\"a;1\";b\n\"c;2\";d", {"a;1", "b"}, {{"c;2", "d"}}},
      {"\"a\",\"b\"\n\"c\",\"d\"\n", {"a", "b"}, {{"c", "d"}}},
      {"one\rtwo\rthree", {"one"}, {{"two"}, {"three"}}},
      {"a,b\n\n1,2\n\n", {"a", "b"}, {{"1", "2"}}},
      {"a,b\n,\n", {"a", "b"}, {{"", ""}}},
      {"x\n\"broken,1\n2,3", {"x"}, {{"\"broken", "1"}, {"2", "3"}}},
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    CsvTable table = readCsvTable(c.text);
    EXPECT_EQ(table.headers, c.headers) << c.text;
    EXPECT_EQ(table.rows, c.rows) << c.text;
  }
}

TEST(CsvTableReader, KnowsItsOwnTextFromOtherPrograms) {
  EXPECT_TRUE(isSystemCsvText("a,b\r\n\"c;d\",e", "\r\n"));
  EXPECT_FALSE(isSystemCsvText("a;b\r\nc;d", "\r\n"));  // an unquoted ";" is not ours
  EXPECT_FALSE(isSystemCsvText("\"a\",b", "\n"));       // nor are needless quotes
  // An empty text is what the writer gives for a table without headers and rows, so it counts as
  // its own.
  EXPECT_TRUE(isSystemCsvText("", "\n"));
}

}  // namespace
}  // namespace korvella
