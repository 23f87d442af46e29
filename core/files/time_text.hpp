#pragma once
// The current time as the files and rows keep it: ISO 8601 in UTC with milliseconds and "Z"
// ("2025-03-01T12:34:56.789Z"), the form JavaScript's toISOString gives.

#include <chrono>
#include <string>

namespace korvella::files {

std::string formatTimeText(std::chrono::system_clock::time_point time);
std::string currentTimeText();

}  // namespace korvella::files
