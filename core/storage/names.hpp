#pragma once
// Resource names from typed text. The page runs the same routine while the user types; both are
// tested against tests/cases/normalize_name.json.

#include <string>
#include <string_view>

namespace korvella {

// Lower-cases by the Unicode rules, turns each run of white space (JavaScript's \s set) into
// "-", keeps only a-z, 0-9, "-" and "_", and collapses runs of "-". Leading and trailing "-"
// remain; the result may be empty.
std::string normalizeName(std::string_view text);

}  // namespace korvella
