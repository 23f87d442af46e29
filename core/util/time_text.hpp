#pragma once
// Time texts: ISO 8601 in UTC with milliseconds and "Z" ("2025-03-01T00:00:00.000Z"), the form
// JavaScript's Date.prototype.toISOString gives and the one every stored time has, so that
// comparing the texts orders the times.

#include <cstdint>
#include <string>

namespace korvella {

// The current time as a time text.
std::string currentTimeText();

// Milliseconds since 1970-01-01T00:00:00Z as a time text. Years outside 0 to 9999 take the
// six-digit signed form ("+010000-01-01T00:00:00.000Z"), as toISOString writes them.
std::string formatTimeText(std::int64_t millisecondsSinceEpoch);

// Days since 1970-01-01 of a proleptic Gregorian date; month 1 to 12, any day (days past the
// month's end run on into the next).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, std::int64_t day);

}  // namespace korvella
