#pragma once
// Brings a stored composition in line with its file while the editor may hold its rows: only
// what differs is written, and messages and variables keep their ids where they still stand, so
// an edit that the page sends for such a row before it has reloaded is stored, not dropped.
//
// Messages are matched in order by equal role and content (the longest common run); between two
// such matches, the remaining messages pair up by position (a message edited in place keeps its
// id). Variables keep the id of their name. Core loop only.

#include "core/files/composition_file.hpp"
#include "core/sync/sync_rows.hpp"
#include "core/util/json.hpp"

#include <optional>
#include <string>
#include <vector>

namespace korvella {

class Database;

// row is the composition's row; true when anything the editor shows changed (settings, messages,
// variables, tool links).
bool rewriteCompositionRows(Database& database, const Json& row, const ParsedComposition& composition,
                            const ToolIdsByName& tools);

// For each new message, the index of the old message whose id it takes, or nothing. Messages are
// compared by their keys (role and content text).
std::vector<std::optional<std::size_t>> alignMessages(const std::vector<std::string>& oldKeys,
                                                      const std::vector<std::string>& newKeys);

}  // namespace korvella
