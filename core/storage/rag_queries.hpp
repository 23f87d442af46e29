#pragma once
// Queries of the RAG tables: spaces, their documents and the documents' chunks. None of these
// rows is updated: they are replaced by delete and insert. Deleting a space removes its
// documents, their chunks and every RAG selection of the space or of those chunks (cascade).
// Document names are not unique, not even within a space, so there is no lookup by name.

#include "core/util/json.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace korvella {

class Database;

Json getRagSpaces(Database& database);  // newest created_at first
// The rows of getRagSpaces as the JSON text stringifyJs gives for them.
std::string getRagSpacesText(Database& database);
std::optional<Json> getRagSpaceById(Database& database, const std::string& id);
std::optional<Json> getRagSpaceByName(Database& database, const std::string& name);
void insertRagSpace(Database& database, const std::string& id, const std::string& name,
                    const std::string& createdAt);
void deleteRagSpaceById(Database& database, const std::string& id);
void deleteRagSpaceByName(Database& database, const std::string& name);

Json getRagDocuments(Database& database, const std::string& spaceId);  // newest created_at first
std::optional<Json> getRagDocumentById(Database& database, const std::string& id);
// is_chunked is stored as 1 or 0.
void insertRagDocument(Database& database, const std::string& id, const std::string& spaceId,
                       const std::string& name, const std::string& originalContent, bool isChunked,
                       std::optional<std::int64_t> chunkSize, const std::string& createdAt);
void deleteRagDocumentById(Database& database, const std::string& id);

Json getRagChunks(Database& database, const std::string& documentId);  // position ascending
void insertRagChunk(Database& database, const std::string& id, const std::string& documentId,
                    std::int64_t position, const std::string& content);

}  // namespace korvella
