#include "core/resources/rag_services.hpp"

#include "core/files/file_io.hpp"
#include "core/files/rag_doc_file.hpp"
#include "core/files/rag_space_dir.hpp"
#include "core/resources/resource_steps.hpp"
#include "core/storage/identifiers.hpp"
#include "core/storage/queries.hpp"
#include "core/storage/transaction.hpp"
#include "core/util/error.hpp"
#include "core/util/js_text.hpp"

namespace korvella {
namespace {

std::string textOf(const Json& row, const char* column) { return row[column].get<std::string>(); }

// Two documents of one name in a space would share one file: the second would write over the
// first one's text. A file of that name without a row (its insert failed) is a document too.
void checkDocumentNameFree(CoreContext& core, const Json& space, const std::string& name) {
  bool taken = files::exists(core.dataFolder().ragDocumentPath(textOf(space, "name"), name));
  for (const Json& document : getRagDocuments(core.db(), textOf(space, "id"))) {
    taken = taken || document["name"] == name;
  }
  if (taken) throw Error("A document named \"" + name + "\" already exists in this space");
}

void insertChunks(Database& db, const std::string& documentId, const std::vector<std::string>& chunks) {
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    insertRagChunk(db, uuid(), documentId, static_cast<std::int64_t>(i), chunks[i]);
  }
}

}  // namespace

Json createRagSpace(CoreContext& core, const std::string& name) {
  Database& db = core.db();
  checkNameAvailable(db, name, "");
  std::string id = uuid();
  std::string t = now();
  markWritten(core, createRagSpaceDir(core.dataFolder(), name));
  insertRagSpace(db, id, name, t);
  return Json{{"id", id}, {"name", name}, {"created_at", t}};
}

void deleteRagSpace(CoreContext& core, const std::string& id) {
  Database& db = core.db();
  if (std::optional<Json> row = getRagSpaceById(db, id)) {
    removeQuietly(core, [&] { return deleteRagSpaceDir(core.dataFolder(), textOf(*row, "name")); });
  }
  deleteRagSpaceById(db, id);
}

Json createRagDocument(CoreContext& core, const std::string& spaceId, const std::string& name,
                       const std::string& content, bool chunked, const std::vector<std::string>& chunks,
                       std::optional<std::int64_t> chunkSize) {
  if (trimJs(name).empty()) throw Error("Document name is required");
  checkNewResourceName(name, ".md");
  // Stored as the file reads back (its body trimmed), so the next start finds the same text
  // and keeps the chunks under their ids, and with them the compositions' selections.
  std::string text = trimJs(content);
  if (text.empty()) throw Error("Content is required");
  if (chunked && (!chunkSize || *chunkSize < 1)) throw Error(CHUNK_SIZE_REFUSAL);
  std::vector<std::string> stored = chunked ? chunks : std::vector<std::string>{text};
  if (stored.empty()) throw Error("Content is required");
  Database& db = core.db();
  std::string id = uuid();
  std::string t = now();
  std::optional<std::int64_t> storedSize = chunked ? chunkSize : std::nullopt;
  std::optional<Json> space = getRagSpaceById(db, spaceId);
  // Refused before anything is written, with a text instead of the row's broken reference.
  if (!space) throw Error("RAG space not found: " + spaceId);
  checkDocumentNameFree(core, *space, name);
  // The rows first, inside one transaction that the file write closes: a failure of either
  // leaves neither the rows nor the file.
  Transaction transaction(db);
  insertRagDocument(db, id, spaceId, name, text, chunked, storedSize, t);
  insertChunks(db, id, stored);
  markWritten(core, writeRagDocFile(core.dataFolder(), textOf(*space, "name"), name, {text, t, storedSize}));
  transaction.commit();
  return Json{{"id", id},
              {"space_id", spaceId},
              {"name", name},
              {"original_content", text},
              {"is_chunked", chunked ? 1 : 0},
              {"chunk_size", storedSize ? Json(*storedSize) : Json(nullptr)},
              {"created_at", t}};
}

void deleteRagDocument(CoreContext& core, const std::string& id) {
  Database& db = core.db();
  std::optional<Json> document = getRagDocumentById(db, id);
  std::optional<Json> space = document ? getRagSpaceById(db, textOf(*document, "space_id")) : std::nullopt;
  if (document && space) {
    removeQuietly(core, [&] {
      return deleteRagDocFile(core.dataFolder(), textOf(*space, "name"), textOf(*document, "name"));
    });
  }
  deleteRagDocumentById(db, id);
}

}  // namespace korvella
