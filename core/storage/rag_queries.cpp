/*
 * Each function runs one statement over the RAG tables, with its values bound as parameters. List
 * reads return an array that is empty when nothing matches, while lookups go through
 * query::firstRow and give nullopt. Writes report nothing back about the rows they touched.
 */
#include "core/storage/rag_queries.hpp"

#include "core/storage/query_support.hpp"

namespace korvella {

namespace {
// Shared by getRagSpaces and getRagSpacesText so that both give the same rows in the same order.
constexpr const char* kRagSpacesList = "SELECT * FROM rag_space ORDER BY created_at DESC";
}  // namespace

Json getRagSpaces(Database& database) { return database.select(kRagSpacesList); }

std::string getRagSpacesText(Database& database) { return database.selectJsonText(kRagSpacesList); }

std::optional<Json> getRagSpaceById(Database& database, const std::string& id) {
  return query::firstRow(database, "SELECT * FROM rag_space WHERE id = $1", Json::array({id}));
}

// The comparison is the column's own; the name is bound as given, without normalizing it first.
std::optional<Json> getRagSpaceByName(Database& database, const std::string& name) {
  return query::firstRow(database, "SELECT * FROM rag_space WHERE name = $1", Json::array({name}));
}

void insertRagSpace(Database& database, const std::string& id, const std::string& name,
                    const std::string& createdAt) {
  // The id and the time come from the caller, and the values must stay in the order of the column
  // list, since $1 to $3 bind by position in the array.
  database.execute("INSERT INTO rag_space (id, name, created_at) VALUES ($1, $2, $3)",
                   Json::array({id, name, createdAt}));
}

// An id that matches no row deletes nothing and raises no error, so a caller who must know has to
// look the space up first.
void deleteRagSpaceById(Database& database, const std::string& id) {
  database.execute("DELETE FROM rag_space WHERE id = $1", Json::array({id}));
}

void deleteRagSpaceByName(Database& database, const std::string& name) {
  database.execute("DELETE FROM rag_space WHERE name = $1", Json::array({name}));
}

// An unknown space gives the same empty array as a space without documents.
Json getRagDocuments(Database& database, const std::string& spaceId) {
  return database.select("SELECT * FROM rag_document WHERE space_id = $1 ORDER BY created_at DESC",
                         Json::array({spaceId}));
}

std::optional<Json> getRagDocumentById(Database& database, const std::string& id) {
  return query::firstRow(database, "SELECT * FROM rag_document WHERE id = $1", Json::array({id}));
}

void insertRagDocument(Database& database, const std::string& id, const std::string& spaceId,
                       const std::string& name, const std::string& originalContent, bool isChunked,
                       std::optional<std::int64_t> chunkSize, const std::string& createdAt) {
  // The seven values follow the column list one for one. A chunkSize of nullopt is bound as NULL
  // through query::nullable, which keeps "no size" apart from a size of 0.
  database.execute(
      "INSERT INTO rag_document (id, space_id, name, original_content, is_chunked, chunk_size, created_at) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7)",
      Json::array(
          {id, spaceId, name, originalContent, isChunked ? 1 : 0, query::nullable(chunkSize), createdAt}));
}

void deleteRagDocumentById(Database& database, const std::string& id) {
  database.execute("DELETE FROM rag_document WHERE id = $1", Json::array({id}));
}

// The order comes from the stored position alone, so the caller's numbering in insertRagChunk
// decides how the chunks read back.
Json getRagChunks(Database& database, const std::string& documentId) {
  return database.select("SELECT * FROM rag_chunk WHERE document_id = $1 ORDER BY position ASC",
                         Json::array({documentId}));
}

void insertRagChunk(Database& database, const std::string& id, const std::string& documentId,
                    std::int64_t position, const std::string& content) {
  database.execute("INSERT INTO rag_chunk (id, document_id, position, content) VALUES ($1, $2, $3, $4)",
                   Json::array({id, documentId, position, content}));
}

}  // namespace korvella
