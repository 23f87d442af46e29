#pragma once
// The services of RAG spaces and their documents, in the order of every resource service: the
// folder or file first, its mark, then the rows. A space's folder that exists already stays, with
// its files. There are no update services: documents are replaced by delete and create. Run on
// the core loop.

#include "core/util/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvella {

class CoreContext;

Json createRagSpace(CoreContext& core, const std::string& name);
// Removes the folder with every file in it, then the row (its documents, chunks and selections
// go with it).
void deleteRagSpace(CoreContext& core, const std::string& id);

inline constexpr const char* CHUNK_SIZE_REFUSAL = "Chunk size must be a whole number of at least 1";

// The caller cuts the chunks with chunkText when chunked; a whole document is one chunk of its
// text. The text is stored trimmed, as its file reads back. A chunked document needs a chunk
// size of at least 1, which is stored and written to its file. The name is used as given; an
// empty one is refused ("Document name is required"), and so is one that a document of the space
// has already, since its file would be written over, or one no file may take. Rows and file are
// stored together or not at all: the rows in one transaction that commits only once the file is
// written. A space that does not exist is refused before anything is written.
Json createRagDocument(CoreContext& core, const std::string& spaceId, const std::string& name,
                       const std::string& content, bool chunked, const std::vector<std::string>& chunks,
                       std::optional<std::int64_t> chunkSize);
void deleteRagDocument(CoreContext& core, const std::string& id);

}  // namespace korvella
