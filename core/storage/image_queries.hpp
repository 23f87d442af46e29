#pragma once
// Queries of table image (library images). Rows are never updated. The content hash is not
// unique: getImageByHash gives one of the rows that share it, in no defined order.

#include "core/util/json.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace korvella {

class Database;

Json getImages(Database& database);  // newest created_at first
// The rows of getImages as the JSON text stringifyJs gives for them.
std::string getImagesText(Database& database);
std::optional<Json> getImageById(Database& database, const std::string& id);
std::optional<Json> getImageByFilename(Database& database, const std::string& filename);
std::optional<Json> getImageByHash(Database& database, const std::string& contentHash);
void insertImage(Database& database, const std::string& id, const std::string& name,
                 const std::string& filename, const std::string& contentHash, const std::string& mimeType,
                 std::int64_t sizeBytes, const std::string& createdAt);
void deleteImageById(Database& database, const std::string& id);
void deleteImageByFilename(Database& database, const std::string& filename);

}  // namespace korvella
