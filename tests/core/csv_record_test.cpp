/*
 * Checks the text form of a single CSV record in both directions, mostly against a shared table of
 * cases: fields are written to text and must parse back to the same fields. The "read" cases go
 * one way only, since their text need not be what the writer would produce.
 */
#include "core/text/csv_record.hpp"
#include "tests/core/support/case_table.hpp"

#include <gtest/gtest.h>

namespace korvella {
namespace {

CsvRecord fieldsOf(const Json& value) { return value.get<CsvRecord>(); }

TEST(CsvRecordText, WritesAndReadsBackTheSharedCases) {
  Json table = test::loadCaseTable("csv_record.json");
  for (const auto& c : table["written"]) {
    CsvRecord fields = fieldsOf(c["fields"]);
    std::string text = c["text"];
    EXPECT_EQ(rowToString(fields), text) << c.dump();
    EXPECT_EQ(headersToString(fields), text);
    EXPECT_EQ(parseCsvRecord(text), fields) << c.dump();
  }
}

TEST(CsvRecordText, ReadsTheSharedCasesWithACommaOnly) {
  Json table = test::loadCaseTable("csv_record.json");
  for (const auto& c : table["read"]) {
    EXPECT_EQ(parseCsvRecord(c["text"].get<std::string>()), fieldsOf(c["fields"])) << c.dump();
  }
}

TEST(CsvRecordText, QuotesOnlyWhatTheRuleNames) {
  EXPECT_FALSE(csvFieldNeedsQuotes(""));
  // Without a second argument, other delimiters are plain text; passing ";" below makes it count.
  EXPECT_FALSE(csvFieldNeedsQuotes("a;b|c\td"));
  EXPECT_TRUE(csvFieldNeedsQuotes("a;b", ";"));
  EXPECT_TRUE(csvFieldNeedsQuotes(" "));
  EXPECT_FALSE(csvFieldNeedsQuotes("\xC2\xA0x"));  // a no-break space is no space here
}

}  // namespace
}  // namespace korvella
