#pragma once
// A quick reader for the front-matter headers the system writes itself: a mapping of keys to
// texts, numbers, booleans and one level of such mappings, each on its own line, every text in
// the very form the YAML writer gives it. It gives exactly what the YAML reader gives for such a
// header and declines anything else (another form, a duplicate key, a comment, a line end other
// than "\n", bytes outside printable ASCII), which then goes to the YAML reader.

#include "core/util/json.hpp"

#include <optional>
#include <string_view>

namespace korvella {

std::optional<Json> readSimpleHeader(std::string_view header);

}  // namespace korvella
