#pragma once
// The model list as the service answers it, turned into Model entries in the order users read.

#include "core/model/openrouter_client.hpp"

#include <string>
#include <vector>

namespace korvella {

// The entries of answer["data"] (none when it is missing or not a list). An entry that is not an
// object or has no textual id names no model that could be chosen, so it is left out.
std::vector<Model> modelsFromAnswer(const Json& answer);

// The ICU locale id whose collation the user's texts sort by; empty for the root collation (what
// a page uses in the C or POSIX locale).
std::string userCollationLocale();

// Sorts by name as JavaScript's localeCompare does in that locale (ICU collation; empty: the root
// collation); equal names keep their order.
void sortModelsByName(std::vector<Model>& models, const std::string& localeId = userCollationLocale());

}  // namespace korvella
