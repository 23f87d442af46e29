#include "core/text/csv_parser.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace korvella {
namespace {

using Records = std::vector<CsvRecord>;

TEST(CsvLineEnd, IsDetectedFromTheTextOutsideQuotes) {
  const std::pair<std::string, std::string_view> cases[] = {
      {"a,b\nc,d", "\n"},         {"a,b\r\nc,d", "\r\n"}, {"a,b\rc,d", "\r"}, {"single", "\n"}, {"", "\n"},
      {"\"x\r\ny\"\nb", "\n"},     // the quoted line end does not count
      {"a\nb\r\nc\r\nd", "\n"},    // a "\n" before the first "\r"
      {"a\r\nb\rc\rd", "\r"},      // one "\r" of three followed by "\n"
      {"a\r\nb\r\nc\rd", "\r\n"},  // two of three
      {"\"open\r\nb", "\r\n"},     // a quote without a partner hides nothing
  };
  for (const auto& [text, lineEnd] : cases) EXPECT_EQ(detectCsvLineEnd(text), lineEnd) << text;
}

TEST(CsvDelimiter, IsDetectedFromTheFirstTenRecords) {
  std::string tenLines;
  for (int i = 0; i < 10; ++i) tenLines += "x\n";
  const std::pair<std::string, char> cases[] = {
      {"a;b\r\nc;d", ';'},
      {"a\tb\nc\td", '\t'},
      {"a|b|c\n1|2|3", '|'},
      {"a\x1e"
       "b\nc\x1e"
       "d",
       '\x1e'},
      {"a\x1f"
       "b\nc\x1f"
       "d",
       '\x1f'},
      {"one\ntwo\nthree", ','},
      {"", ','},
      {"a,b;c\n1,2;3", ','},             // as many fields: the earlier candidate stays
      {"a;b;c\n1,2;3;4", ';'},           // "," averages 1.5 and does not qualify
      {"a,b;c;d\n1,2;3;4\nx,y", ','},    // ";" averages more but varies more
      {"\"a;b\",c\n\"d;e\",f", ','},     // a quoted ";" is no delimiter
      {"a;b\n\n\n\nc;d", ';'},           // empty lines do not count
      {tenLines + "a;b;c\na;b;c", ','},  // the eleventh record is not looked at
      {"a;b\n", ';'},                    // one record of two fields qualifies
  };
  for (const auto& [text, delimiter] : cases) {
    EXPECT_EQ(detectCsvDelimiter(text, detectCsvLineEnd(text)), delimiter) << text;
  }
}

TEST(CsvParser, RecoversFromBrokenQuotingWithoutLosingText) {
  struct Case {
    std::string text;
    Records expected;
  };
  const Case cases[] = {
      {"a,\"b\nc\",d", {{"a", "b\nc", "d"}}},
      {"\"unterminated\na,b", {{"\"unterminated"}, {"a", "b"}}},
      {"\"abc\"def,x\n1,2", {{"\"abc\"def", "x"}, {"1", "2"}}},
      {"\"He said \"hi\" there\",x", {{"He said \"hi\" there", "x"}}},
      {"x,\"a\"\"b\",y", {{"x", "a\"b", "y"}}},
      {"\"a\"\"\"", {{"a\""}}},
      {"\"a\"  \nb", {{"a"}, {"b"}}},
      {"a\"b,c\"", {{"a\"b", "c\""}}},
      {"\"\"\"", {{"\"\"\""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseCsv(c.text, ',', "\n"), c.expected) << c.text;
}

TEST(CsvParser, SkipsCompletelyEmptyLinesOnly) {
  EXPECT_EQ(parseCsv("\n\na\n\n", ',', "\n"), (Records{{"a"}}));
  EXPECT_EQ(parseCsv("a,b\n,\n", ',', "\n"), (Records{{"a", "b"}, {"", ""}}));
  EXPECT_EQ(parseCsv("a\r\n\r\nb\r\n", ',', "\r\n"), (Records{{"a"}, {"b"}}));
  EXPECT_EQ(parseCsv("a,", ',', "\n"), (Records{{"a", ""}}));
  EXPECT_EQ(parseCsv(" \n", ',', "\n"), (Records{{" "}}));
  EXPECT_EQ(parseCsv("", ',', "\n"), Records{});
}

TEST(CsvParser, KeepsOtherLineEndsInsideFields) {
  EXPECT_EQ(parseCsv("a\nb\r\nc", ',', "\r\n"), (Records{{"a\nb"}, {"c"}}));
  EXPECT_EQ(parseCsv("a\rb\nc", ',', "\n"), (Records{{"a\rb"}, {"c"}}));
}

TEST(CsvParser, GivesEachRecordsSourceText) {
  CsvParser parser("a,\"b\"\r\n\r\nc", ',', "\r\n");
  CsvRecord record;
  std::string_view source;
  ASSERT_TRUE(parser.next(record, &source));
  EXPECT_EQ(source, "a,\"b\"");
  ASSERT_TRUE(parser.next(record, &source));
  EXPECT_EQ(source, "c");
  EXPECT_FALSE(parser.next(record, &source));
}

// Stray quotes must not make reading quadratic: each of these is about 1 MB.
TEST(CsvParser, StaysLinearOnHostileQuoting) {
  std::string strayAfterClose, neverClosed, quotesEverywhere;
  for (int i = 0; i < 200000; ++i) {
    strayAfterClose += "\"x\"y\n";
    neverClosed += "\"ab\n";
    quotesEverywhere += "\"\"\"a\n";
  }
  for (const std::string* text : {&strayAfterClose, &neverClosed, &quotesEverywhere}) {
    auto start = std::chrono::steady_clock::now();
    Records records = parseCsv(*text, ',', "\n");
    char delimiter = detectCsvDelimiter(*text, "\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(delimiter, ',');
    EXPECT_FALSE(records.empty());
  }
  EXPECT_EQ(parseCsv(strayAfterClose, ',', "\n").size(), 200000u);
  EXPECT_EQ(parseCsv(neverClosed, ',', "\n")[1], CsvRecord{"\"ab"});
}

}  // namespace
}  // namespace korvella
