/*
 * Turns millisecond counts into UTC text and converts between calendar dates and day counts from
 * 1970-01-01. Formatting splits the count into whole days and the time within the day, then
 * derives the date from the days. Both calendar directions work in 400-year eras of 146097 days,
 * with years that begin on 1 March.
 */
#include "core/util/time_text.hpp"

#include <chrono>
#include <cstdio>

namespace korvella {
namespace {

// Rounds down where plain division rounds towards zero: -1 over 86400000 gives -1, not 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

struct CivilDate {
  std::int64_t year;
  unsigned month, day;
};

// Howard Hinnant's civil_from_days.
CivilDate civilFromDays(std::int64_t days) {
  // Moves day 0 from 1970-01-01 to 0000-03-01, so that a leap day is the last day of its year.
  days += 719468;
  std::int64_t era = floorDiv(days, 146097);
  auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  unsigned mp = (5 * dayOfYear + 2) / 153;
  unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
  // mp counts months from March: dayOfYear 306 gives mp 10, hence 1 January, which belongs to the
  // next calendar year.
  unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2), month, day};
}

}  // namespace

std::int64_t daysFromCivil(std::int64_t year, unsigned month, std::int64_t day) {
  year -= month <= 2;
  std::int64_t era = floorDiv(year, 400);
  auto yearOfEra = static_cast<unsigned>(year - era * 400);
  unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5;
  unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // The day is added last and signed, so day 0 gives the last day of the month before.
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468 + (day - 1);
}

std::string formatTimeText(std::int64_t ms) {
  std::int64_t days = floorDiv(ms, 86400000);
  // Stays within 0 to 86399999 even before 1970: ms -1 leaves 86399999, which prints as
  // 23:59:59.999 on 1969-12-31.
  std::int64_t rest = ms - days * 86400000;
  CivilDate date = civilFromDays(days);
  char year[16];
  if (date.year >= 0 && date.year <= 9999) {
    std::snprintf(year, sizeof year, "%04lld", static_cast<long long>(date.year));
  } else {
    std::snprintf(year, sizeof year, "%c%06lld", date.year < 0 ? '-' : '+',
                  static_cast<long long>(date.year < 0 ? -date.year : date.year));
  }
  char text[64];
  std::snprintf(text, sizeof text, "%s-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", year, date.month, date.day,
                static_cast<long long>(rest / 3600000), static_cast<long long>(rest / 60000 % 60),
                static_cast<long long>(rest / 1000 % 60), static_cast<long long>(rest % 1000));
  return text;
}

std::string currentTimeText() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return formatTimeText(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace korvella
