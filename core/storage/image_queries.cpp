/*
 * Reads, adds and deletes library image rows, each function running one fixed SQL text through
 * Database with its values bound from a JSON array. Lists come straight from Database, single
 * lookups go through query::firstRow, and a refused insert or delete surfaces as the Error that
 * Database throws.
 */
#include "core/storage/image_queries.hpp"

#include "core/storage/query_support.hpp"

namespace korvella {

namespace {
// Shared by both list readers, so the objects and the JSON text have the same columns and order.
constexpr const char* kImagesList = "SELECT * FROM image ORDER BY created_at DESC";
}  // namespace

Json getImages(Database& database) { return database.select(kImagesList); }

std::string getImagesText(Database& database) { return database.selectJsonText(kImagesList); }

std::optional<Json> getImageById(Database& database, const std::string& id) {
  return query::firstRow(database, "SELECT * FROM image WHERE id = $1", Json::array({id}));
}

std::optional<Json> getImageByFilename(Database& database, const std::string& filename) {
  return query::firstRow(database, "SELECT * FROM image WHERE filename = $1", Json::array({filename}));
}

std::optional<Json> getImageByHash(Database& database, const std::string& contentHash) {
  return query::firstRow(database, "SELECT * FROM image WHERE content_hash = $1 LIMIT 1",
                         Json::array({contentHash}));
}

void insertImage(Database& database, const std::string& id, const std::string& name,
                 const std::string& filename, const std::string& contentHash, const std::string& mimeType,
                 std::int64_t sizeBytes, const std::string& createdAt) {
  // The filename is UNIQUE, so a second row with the same one throws, while a repeated
  // content_hash is accepted.
  database.execute(
      "INSERT INTO image (id, name, filename, content_hash, mime_type, size_bytes, created_at) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7)",
      Json::array({id, name, filename, contentHash, mimeType, sizeBytes, createdAt}));
}

void deleteImageById(Database& database, const std::string& id) {
  database.execute("DELETE FROM image WHERE id = $1", Json::array({id}));
}

void deleteImageByFilename(Database& database, const std::string& filename) {
  database.execute("DELETE FROM image WHERE filename = $1", Json::array({filename}));
}

}  // namespace korvella
