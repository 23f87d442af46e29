#pragma once
// Queries of table block. Lists are newest created_at first; one-row reads give nullopt when no
// row matches; writes and deletes of no matching row succeed without notice.

#include "core/util/json.hpp"

#include <functional>
#include <optional>
#include <string>

namespace korvella {

class Database;
class RowView;

Json getBlocks(Database& database);
// The rows of getBlocks as the JSON text stringifyJs gives for them.
std::string getBlocksText(Database& database);
// The rows of getBlocks, in its order, without building them (for readers of a few columns).
void forEachBlockRow(Database& database, const std::function<void(const RowView&)>& onRow);
// Each row's id and name (columns 0 and 1), in no set order.
void forEachBlockIdAndName(Database& database, const std::function<void(const RowView&)>& onRow);
std::optional<Json> getBlockById(Database& database, const std::string& id);
std::optional<Json> getBlockByName(Database& database, const std::string& name);
void insertBlock(Database& database, const std::string& id, const std::string& name,
                 const std::string& content, const std::string& createdAt, const std::string& updatedAt);
void updateBlockContent(Database& database, const std::string& id, const std::string& content,
                        const std::string& updatedAt);
void deleteBlockById(Database& database, const std::string& id);
void deleteBlockByName(Database& database, const std::string& name);

}  // namespace korvella
