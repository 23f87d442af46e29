#pragma once
// Queries of table block. Lists are newest created_at first; one-row reads give nullopt when no
// row matches; writes and deletes of no matching row succeed without notice.

#include "core/util/json.hpp"

#include <optional>
#include <string>

namespace korvella {

class Database;

Json getBlocks(Database& database);
std::optional<Json> getBlockById(Database& database, const std::string& id);
std::optional<Json> getBlockByName(Database& database, const std::string& name);
void insertBlock(Database& database, const std::string& id, const std::string& name,
                 const std::string& content, const std::string& createdAt, const std::string& updatedAt);
void updateBlockContent(Database& database, const std::string& id, const std::string& content,
                        const std::string& updatedAt);
void deleteBlockById(Database& database, const std::string& id);
void deleteBlockByName(Database& database, const std::string& name);

}  // namespace korvella
