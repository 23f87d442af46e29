#pragma once
// The YAML writer of front-matter headers. It follows the rules of the widespread safe dumper
// that such headers are usually written with, so files look as users of the format expect:
// block mappings with two spaces per level, keys in the order given (except that keys which are
// array indices come first in ascending order, as JavaScript orders an object's keys), texts
// plain where they read back as the same text and quoted or written as block scalars otherwise.
// Whatever it writes, parseYaml reads back as the same value.

#include "core/util/json.hpp"

#include <string>

namespace korvella {

// The YAML text of a value, ending with a line end. Mappings (Json objects) and lists are
// written as blocks, with "{}" and "[]" for empty ones; texts, numbers, booleans and null as
// scalars. Number rules: integral values in plain decimal (JavaScript's Number#toString),
// others in their shortest form with ".e" for an exponent without a point ("1.e-7"), ".inf",
// "-.inf", ".nan" and "-0.0".
std::string dumpYaml(const Json& value);

}  // namespace korvella
