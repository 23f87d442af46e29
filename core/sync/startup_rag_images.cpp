// The RAG and image steps of start-up reconciliation (the other kinds are in startup_sync.cpp).

#include "core/files/image_file.hpp"
#include "core/storage/identifiers.hpp"
#include "core/storage/queries.hpp"
#include "core/sync/startup_sync.hpp"
#include "core/sync/sync_rows.hpp"

#include <exception>
#include <map>
#include <set>

namespace korvella {
namespace {

std::string textOf(const Json& row, const char* column) { return row[column].get<std::string>(); }

// Names one document in the result lists: space "manuals" and document "intro" give
// "rag-doc:manuals/intro".
std::string docTag(const std::string& space, const std::string& document) {
  return "rag-doc:" + space + "/" + document;
}

// New spaces, new documents and replaced documents all get their rows here, so each is stored with
// the chunk_size its own file gives.
void insertDocument(Database& database, const std::string& spaceId, const RagDocFile& document) {
  syncInsertRagDoc(database, spaceId, document.name, document.content, document.chunk_size);
}

// Only a file whose size changed is read again: reading and hashing every image at each start
// would cost more than the rare replacement by bytes of the very same size. The size is the one
// the scan's listing took.
void refreshResizedImage(Database& database, const DataFolder& folder, const Json& row,
                         const ImageScan& image, SyncResult& result) {
  // A row that says 2048 for a file listed with 2048 bytes ends here, without the file being
  // opened.
  if (row["size_bytes"] == image.size) return;
  try {
    // The bytes are read before refreshImageRow is entered, so a failed read leaves the row as it
    // was. The image is reported only when the refresh returns true.
    if (refreshImageRow(database, row, readImageBytes(folder, image.filename)))
      result.updated.push_back("image:" + image.filename);
  } catch (const std::exception& error) {
    // The failure ends here as one error text, and the caller's loop goes on to the next image.
    result.errors.push_back("images/" + image.filename + ": " + error.what());
  }
}

}  // namespace

// The space row comes first because each document is inserted under its id. Returns that new id.
std::string insertScannedRagSpace(Database& database, const RagSpaceScan& space) {
  std::string id = uuid();
  insertRagSpace(database, id, space.name, now());
  for (const RagDocFile& document : space.documents) insertDocument(database, id, document);
  return id;
}

// Works in three passes over a list of rows taken at the start: documents without a row are
// inserted, those with another text are replaced, then rows that mirror no file are deleted. Rows
// written by the first two passes are not in that list, so the last pass cannot remove them.
void syncRagSpaceDocuments(Database& database, const std::string& spaceId, const RagSpaceScan& space,
                           const ScanGaps& gaps, SyncResult& result) {
  Json rows = getRagDocuments(database, spaceId);  // newest first: the newest row of a name is its mirror
  std::map<std::string, const Json*> rowsByName;
  // emplace ignores a name already in the map, so the first row of a name, the newest, stays. The
  // pointers lead into rows, which must not change before the last loop ends.
  for (const Json& row : rows) rowsByName.emplace(textOf(row, "name"), &row);
  // Unread documents count as present too; without them the last loop would delete their rows.
  std::set<std::string> fileNames(space.unchangedDocuments.begin(), space.unchangedDocuments.end());
  for (const RagDocFile& document : space.documents) fileNames.insert(document.name);

  for (const RagDocFile& document : space.documents) {
    if (rowsByName.count(document.name)) continue;
    insertDocument(database, spaceId, document);
    result.created.push_back(docTag(space.name, document.name));
  }
  // Only the text counts: a new chunk_size alone keeps the old chunks.
  for (const RagDocFile& document : space.documents) {
    // A document inserted by the loop above is not in rowsByName and is passed over here.
    auto row = rowsByName.find(document.name);
    if (row == rowsByName.end() || (*row->second)["original_content"] == document.content) continue;
    // The text is replaced by deleting the row and inserting a new one, so a changed document gets
    // a new row.
    deleteRagDocumentById(database, textOf(*row->second, "id"));
    insertDocument(database, spaceId, document);
    result.updated.push_back(docTag(space.name, document.name));
  }
  for (const Json& row : rows) {
    std::string name = textOf(row, "name");
    // Compares addresses, not texts: with two rows "a" and a file "a", the newer row mirrors the
    // file and the older is deleted. A row replaced above still counts as the mirror, so it is not
    // deleted twice.
    bool mirrorsFile = fileNames.count(name) && rowsByName.at(name) == &row;
    // When the file could not be read its name is not in fileNames, and all rows of that name
    // stay.
    if (mirrorsFile || (!fileNames.count(name) && gaps.keepsDocument(space.name, name))) continue;
    deleteRagDocumentById(database, textOf(row, "id"));
    result.deleted.push_back(docTag(space.name, name));
  }
}

void syncRagSpacesStartup(Database& database, const std::vector<RagSpaceScan>& spaces, const ScanGaps& gaps,
                          SyncResult& result) {
  Json rows = getRagSpaces(database);
  std::map<std::string, std::string> idsByName;
  for (const Json& row : rows) idsByName.emplace(textOf(row, "name"), textOf(row, "id"));
  std::set<std::string> scannedNames;
  // A space whose folder could not be listed is in this set as well, since the scan appends it in
  // any case; its row stays, and keepsDocument protects its documents.
  for (const RagSpaceScan& space : spaces) scannedNames.insert(space.name);

  for (const RagSpaceScan& space : spaces) {
    if (idsByName.count(space.name)) continue;
    // A name already taken costs this space an error text and its rows; the other spaces go on.
    if (!isNameAvailable(database, space.name)) {
      result.errors.push_back("rag/" + space.name + ": name collision with another resource type");
      continue;
    }
    insertScannedRagSpace(database, space);
    result.created.push_back("rag-space:" + space.name);
  }
  for (const RagSpaceScan& space : spaces) {
    // idsByName was filled before the inserts, so a space created just above, documents included,
    // is not synced a second time.
    auto row = idsByName.find(space.name);
    if (row != idsByName.end()) syncRagSpaceDocuments(database, row->second, space, gaps, result);
  }
  for (const Json& row : rows) {
    std::string name = textOf(row, "name");
    // If the rag folder itself could not be listed, no space was scanned; keeps then holds for
    // each name, and no space row is deleted.
    if (scannedNames.count(name) || gaps.keeps(ResourceKind::Rag, name)) continue;
    deleteRagSpaceById(database, textOf(row, "id"));
    result.deleted.push_back("rag-space:" + name);
  }
}

std::string imageNameOfFile(const std::string& fileName) {
  // The last "." with at least one character after it that is not a ".".
  std::size_t dot = fileName.rfind('.');
  // "photo.old.png" becomes "photo.old", while "photo" and "photo." stay whole.
  if (dot == std::string::npos || dot + 1 == fileName.size()) return fileName;
  return fileName.substr(0, dot);
}

void syncImagesStartup(Database& database, const DataFolder& folder, const std::vector<ImageScan>& images,
                       const ScanGaps& gaps, SyncResult& result) {
  Json rows = getImages(database);
  std::map<std::string, const Json*> stored;
  for (const Json& row : rows) stored.emplace(textOf(row, "filename"), &row);
  std::set<std::string> scanned;
  for (const ImageScan& image : images) scanned.insert(image.filename);

  // An image with a row is only checked for a new size; one without is read, hashed and inserted.
  for (const ImageScan& image : images) {
    auto row = stored.find(image.filename);
    if (row != stored.end()) {
      refreshResizedImage(database, folder, *row->second, image, result);
      continue;
    }
    try {
      std::string bytes = readImageBytes(folder, image.filename);
      // The size stored is that of the bytes just read, not the listing's, so it belongs to the
      // same content as the hash.
      insertImage(database, uuid(), imageNameOfFile(image.filename), image.filename, computeImageHash(bytes),
                  image.mime_type, static_cast<std::int64_t>(bytes.size()), now());
      result.created.push_back("image:" + image.filename);
    } catch (const std::exception& error) {
      // No row is written for an image that fails to read, so the next start finds it without one
      // and tries again.
      result.errors.push_back("images/" + image.filename + ": " + error.what());
    }
  }
  for (const Json& row : rows) {
    std::string fileName = textOf(row, "filename");
    // Images are matched by file name, extension included, in the scan, the gaps and the rows
    // alike.
    if (scanned.count(fileName) || gaps.keeps(ResourceKind::Image, fileName)) continue;
    deleteImageByFilename(database, fileName);
    result.deleted.push_back("image:" + fileName);
  }
}

}  // namespace korvella
