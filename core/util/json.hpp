#pragma once
// JSON values as the core keeps them (members in the order they were given), and the writer
// that every JSON text the system produces goes through. The writer follows JavaScript's
// JSON.stringify, because the files and exports must match what users of the format expect:
// members whose names are array indices ("0", "12") come first in ascending order, numbers take
// JavaScript's shortest form (1.0 is "1", 1e-7 is "1e-7"), and only the characters that
// JSON.stringify escapes are escaped.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace korvella {

using Json = nlohmann::ordered_json;

// JSON.stringify(value, null, indent): indent 0 gives the compact form.
std::string stringifyJs(const Json& value, int indent = 0);

// An object's members in JavaScript's property order: array-index names ("0", "12") first in
// ascending order, then the others in the order given.
std::vector<const Json::object_t::value_type*> jsOrderedMembers(const Json& object);

// JavaScript's Number.prototype.toString for a finite double; NaN and infinities give "null",
// as JSON.stringify writes them.
std::string formatJsNumber(double value);

// Parses a JSON text; throws korvella::Error with the parser's explanation when it is not JSON.
Json parseJson(std::string_view text);

// Parses a JSON text; gives a discarded value (is_discarded()) instead of throwing.
Json tryParseJson(std::string_view text);

}  // namespace korvella
