#pragma once
// Queries of a composition's variables and tool links. Variables list by name in byte order
// ("B" before "a"); tool links come in no defined order. None of these touches the
// composition's updated_at.

#include "core/util/json.hpp"

#include <string>

namespace korvella {

class Database;

Json getVariables(Database& database, const std::string& compositionId);
// A plain insert: a name already present in the composition is refused by the database.
void insertVariable(Database& database, const std::string& id, const std::string& compositionId,
                    const std::string& name, const std::string& value);
// The query upsertVariable: inserts, or sets the value of the row of that name (which keeps its
// id), then gives the stored row; the id passed in is then stored nowhere.
Json upsertVariable(Database& database, const std::string& id, const std::string& compositionId,
                    const std::string& name, const std::string& value);
void deleteVariablesByCompId(Database& database, const std::string& compositionId);

Json getCompositionToolLinks(Database& database, const std::string& compositionId);
// enabled is stored as 1 or 0. A link that exists is refused by the database.
void insertToolLink(Database& database, const std::string& compositionId, const std::string& toolId,
                    bool enabled);
// Inserts the link, or sets only `enabled` of the existing one.
void upsertToolLink(Database& database, const std::string& compositionId, const std::string& toolId,
                    bool enabled);
void deleteToolLinksByCompId(Database& database, const std::string& compositionId);

}  // namespace korvella
