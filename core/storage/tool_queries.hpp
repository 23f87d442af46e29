#pragma once
// Queries of table tool. `parameters` is the JSON text of the parameters schema, stored and
// returned as text. Deleting a tool removes its links from every composition (cascade).

#include "core/util/json.hpp"

#include <functional>
#include <optional>
#include <string>

namespace korvella {

class Database;
class RowView;

Json getTools(Database& database);
// The rows of getTools as the JSON text stringifyJs gives for them.
std::string getToolsText(Database& database);
// The rows of getTools, in its order, without building them (for readers of a few columns).
void forEachToolRow(Database& database, const std::function<void(const RowView&)>& onRow);
// Each row's id and name (columns 0 and 1), in no set order.
void forEachToolIdAndName(Database& database, const std::function<void(const RowView&)>& onRow);
std::optional<Json> getToolById(Database& database, const std::string& id);
std::optional<Json> getToolByName(Database& database, const std::string& name);
void insertTool(Database& database, const std::string& id, const std::string& name,
                const std::string& description, const std::string& parameters, const std::string& createdAt,
                const std::string& updatedAt);
void updateToolFields(Database& database, const std::string& id, const std::string& description,
                      const std::string& parameters, const std::string& updatedAt);
void deleteToolById(Database& database, const std::string& id);
void deleteToolByName(Database& database, const std::string& name);

}  // namespace korvella
