#pragma once
// JSON values as the core keeps them (members in the order they were given), and the writer
// that every JSON text the system produces goes through. The writer follows JavaScript's
// JSON.stringify, because the files and exports must match what users of the format expect:
// members whose names are array indices ("0", "12") come first in ascending order, numbers take
// JavaScript's shortest form (1.0 is "1", 1e-7 is "1e-7"), and only the characters that
// JSON.stringify escapes are escaped.

#include "core/util/js_object_map.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvella {

// Members keep the order they were given in (see js_object_map.hpp).
using Json = nlohmann::basic_json<JsObjectMap>;

// JSON.stringify(value, null, indent): indent 0 gives the compact form. A value nested deeper
// than twice MAX_JSON_DEPTH (only a fault could build one) throws Error instead of recursing on.
std::string stringifyJs(const Json& value, int indent = 0);

// What stringifyJs appends for a text and for an integer, for writers of JSON text that have no
// Json value to give it (rows straight from the database).
void appendJsQuoted(std::string& out, std::string_view text);
void appendJsInteger(std::string& out, std::int64_t number);

// An object's members in JavaScript's property order: array-index names ("0", "12") first in
// ascending order, then the others in the order given.
std::vector<const Json::object_t::value_type*> jsOrderedMembers(const Json& object);

// JavaScript's Number.prototype.toString for a finite double; NaN and infinities give "null",
// as JSON.stringify writes them.
std::string formatJsNumber(double value);

// Every JSON text the core reads is refused past this many levels of arrays and objects (real
// schemas and messages stay far below it): the writer, copies and comparisons recurse, and a
// hostile text must give an error, not a stack overflow or a reply of quadratic size.
inline constexpr std::size_t MAX_JSON_DEPTH = 1000;

// The refusal of a text nested deeper than MAX_JSON_DEPTH: "nested more than 1000 levels deep".
std::string tooDeepText();

// Whether the text opens more than limit arrays and objects inside each other (counted on the
// text before parsing, in one pass, so that the bound costs nothing for a hostile text).
bool nestedDeeperThan(std::string_view text, std::size_t limit = MAX_JSON_DEPTH);

// Parses a JSON text; throws korvella::Error with the parser's explanation when it is not JSON
// ("Invalid JSON: nested more than 1000 levels deep" past MAX_JSON_DEPTH).
Json parseJson(std::string_view text);

// Parses a JSON text; gives a discarded value (is_discarded()) instead of throwing, also past
// MAX_JSON_DEPTH.
Json tryParseJson(std::string_view text);

}  // namespace korvella
