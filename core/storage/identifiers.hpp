#pragma once
// Row ids and time stamps, made by every writer of rows and files before the insert.

#include <string>

namespace korvella {

// A random version-4 UUID: 36 characters, lower-case hexadecimal in groups of 8-4-4-4-12.
std::string uuid();

// The current UTC time as ISO 8601 with milliseconds, e.g. "2025-01-31T09:05:07.042Z"; texts of
// this form sort as their times do (currentTimeText of util/time_text.hpp).
std::string now();

}  // namespace korvella
