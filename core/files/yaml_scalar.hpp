#pragma once
// What an untagged plain YAML scalar stands for under the safe types of a YAML 1.1 load: null
// ("~", "null", "Null", "NULL", nothing), booleans ("true", "True", "TRUE" and the same for
// false; not yes/no/on/off), integers (decimal, "0x" hex, "0b" binary, a leading "0" for octal,
// "_" separators, base 60 as "1:30"), floats (".5", "1.", "1e5", ".inf", ".nan", base 60) and
// timestamps (a date, or a date and time with an optional zone; no zone means UTC). The header
// reader types plain scalars with it and the header writer quotes every text that it would type
// otherwise, so the two always agree.

#include "core/util/json.hpp"

#include <string_view>

namespace korvella::yaml {

enum class PlainType { Text, Null, Boolean, Integer, Float, Timestamp, Merge };

// Merge is the "<<" merge key; everything that matches none of the types is Text.
PlainType classifyPlainScalar(std::string_view text);

// The value of a plain scalar: null, a boolean, an integer (int64 when it fits, otherwise a
// double), a double (infinities and NaN included), a timestamp as a time text, else the text.
Json resolvePlainScalar(std::string_view text);

// The value of text read as the given type; it must classify as that type (an integer also
// serves as a float).
Json resolveAs(PlainType type, std::string_view text);

}  // namespace korvella::yaml
