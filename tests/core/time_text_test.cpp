/*
 * Checks epoch milliseconds turned into ISO 8601 UTC text, civil dates turned into days since
 * 1970-01-01, and the form of the current time's text.
 */
#include "core/util/time_text.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace korvella {
namespace {

TEST(FormatTimeText, MatchesToIsoString) {
  struct Case {
    std::int64_t ms;
    const char* text;
  };
  // -1 must step back into 1969, and years outside 0 to 9999 take a sign and six digits.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {1740823200000, "2025-03-01T10:00:00.000Z"},
      {951782400000, "2000-02-29T00:00:00.000Z"},
      {253402300800000, "+010000-01-01T00:00:00.000Z"},
      {-62198755200000, "-000001-01-01T00:00:00.000Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatTimeText(c.ms), c.text) << c.ms;
}

TEST(DaysFromCivil, LetsDaysRunPastTheMonth) {
  EXPECT_EQ(daysFromCivil(1970, 1, 1), 0);
  // 2025 is no leap year, so day 29 counts on to 1 March.
  EXPECT_EQ(daysFromCivil(2025, 2, 29), daysFromCivil(2025, 3, 1));
  EXPECT_EQ(daysFromCivil(1969, 12, 31), -1);
}

TEST(CurrentTimeText, HasTheTimeTextForm) {
  EXPECT_TRUE(std::regex_match(currentTimeText(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
}

}  // namespace
}  // namespace korvella
