#pragma once
// Reads a YAML text into Json with the safe types of a YAML 1.1 load (see yaml_scalar.hpp):
// only plain scalars are typed, quoted and block scalars are always texts. Mappings keep their
// keys in file order; a "<<" key merges the mapping (or list of mappings) it names, as YAML 1.1
// merge keys do. The standard tags (!!str, !!int, !!float, !!bool, !!null, !!timestamp, !!map,
// !!seq) are honoured; any other tag fails the read.

#include "core/util/json.hpp"

#include <string_view>

namespace korvella {

// Throws Error with a message that says what is wrong and where, counting lines from firstLine
// (a header that starts on the second line of its file passes 2). Several documents, duplicate
// keys, keys that are not scalars, nesting past yaml-cpp's depth limit or MAX_JSON_DEPTH, aliases
// to a value that contains them and aliases that would expand beyond a sane size fail too. An
// empty text (or only comments) gives null.
Json parseYaml(std::string_view text, int firstLine = 1);

}  // namespace korvella
