#pragma once
// The message body of a composition file (syntax in composition_file.hpp). Internal to
// composition_file.

#include "core/files/composition_file.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace korvella::composition {

std::string serializeMessages(const std::vector<ParsedMessage>& messages);
std::vector<ParsedMessage> parseMessages(std::string_view body);

}  // namespace korvella::composition
