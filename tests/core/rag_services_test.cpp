// The services of RAG spaces and documents against a real data folder and a real migrated
// database: a space's folder kept when it exists and removed with its files, documents with and
// without chunks as their files read back, and what a document is refused for before anything is
// stored. A document whose chunks fail part way is checked with the CSV rows (csv_services_test).

#include "core/resources/rag_services.hpp"
#include "core/files/rag_doc_file.hpp"
#include "core/storage/database.hpp"
#include "core/storage/queries.hpp"
#include "tests/core/support/resource_services_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace korvella {
namespace {

namespace fs = std::filesystem;

using RagServicesTest = test::ResourceServicesTest;

// The space is looked up before anything is stored: no document row appears and no path enters the
// ignore set.
TEST_F(RagServicesTest, ADocumentOfAnUnknownSpaceIsRefusedWithAText) {
  EXPECT_EQ(failure([&] {
              createRagDocument(core, "no-such-space", "doc", "text", false, {"text"}, std::nullopt);
            }),
            "RAG space not found: no-such-space");
  EXPECT_TRUE(db().select("SELECT id FROM rag_document").empty());
  EXPECT_TRUE(marksAre({}));
}

// Creating a space over an existing folder adopts it with its files. Deleting the space then
// removes the whole folder, old.md included, though that file has no row, and the document's row
// goes too.
TEST_F(RagServicesTest, ARagSpaceKeepsAFolderThatExistsAndItsDeleteTakesTheFiles) {
  fs::create_directories(dir(ResourceKind::Rag) / "notes");
  test::writeBytes(dir(ResourceKind::Rag) / "notes" / "old.md", "old text");
  Json space = createRagSpace(core, "notes");
  EXPECT_EQ(space["name"], "notes");
  EXPECT_EQ(test::readBytes(dir(ResourceKind::Rag) / "notes" / "old.md"), "old text");
  // Only the folder is marked, even though it was already there.
  EXPECT_TRUE(marksAre({dir(ResourceKind::Rag) / "notes"}));
  Json document = createRagDocument(core, id(space), "new", "text", false, {"text"}, std::nullopt);
  deleteRagSpace(core, id(space));
  EXPECT_FALSE(fs::exists(dir(ResourceKind::Rag) / "notes"));
  EXPECT_FALSE(getRagDocumentById(db(), id(document)));
}

TEST_F(RagServicesTest, ADocumentWithoutChunkingIsOneChunkOfItsTextAsTheFileReadsItBack) {
  Json space = createRagSpace(core, "kb");
  // Creating the space leaves a mark of its own. Clearing the set here means that the check below
  // sees only what the document adds.
  core.ignoreMarks().clearIgnoreSet();
  // Not chunked, so the size of 700 is dropped: the row holds null and the file header has none.
  // The text is stored as the file gives it back, "  whole text\n" becoming "whole text", and the
  // single chunk holds that same text and not the one passed in.
  Json document =
      createRagDocument(core, id(space), "Guide v2", "  whole text\n", false, {"  whole text\n"}, 700);
  fs::path path = dir(ResourceKind::Rag) / "kb" / "Guide v2.md";
  EXPECT_TRUE(marksAre({path}));
  EXPECT_EQ(document["is_chunked"], 0);
  EXPECT_TRUE(document["chunk_size"].is_null());
  EXPECT_EQ(document["original_content"], "whole text");
  // What the call returns must equal the row read afresh from the database.
  EXPECT_EQ(*getRagDocumentById(db(), id(document)), document);
  Json chunks = getRagChunks(db(), id(document));
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0]["content"], "whole text");
  RagDocFile file = readRagDocFile(path);
  EXPECT_EQ(file.content, document["original_content"]);
  EXPECT_FALSE(file.chunk_size);
  EXPECT_EQ(file.created, document["created_at"]);
}

TEST_F(RagServicesTest, AChunkedDocumentNeedsAChunkSizeOfAtLeastOneAndContent) {
  Json space = createRagSpace(core, "kb");
  core.ignoreMarks().clearIgnoreSet();
  // No size, zero and a negative size are refused with one text. This applies to chunked documents
  // only; without chunking no size is needed.
  for (std::optional<std::int64_t> size :
       {std::optional<std::int64_t>{}, std::optional<std::int64_t>{0}, std::optional<std::int64_t>{-3}}) {
    EXPECT_EQ(failure([&] {
                createRagDocument(core, id(space), "doc", "a b", true, {"a", "b"}, size);
              }),
              "Chunk size must be a whole number of at least 1");
  }
  // Content made only of whitespace counts as empty.
  EXPECT_EQ(
      failure([&] { createRagDocument(core, id(space), "doc", " \n ", false, {" \n "}, std::nullopt); }),
      "Content is required");
  // The one entry is the folder kb from createRagSpace; the refused calls must add neither files,
  // rows nor marks.
  EXPECT_EQ(entries(ResourceKind::Rag), 1u);
  EXPECT_TRUE(fs::is_empty(dir(ResourceKind::Rag) / "kb"));
  EXPECT_TRUE(getRagDocuments(db(), id(space)).empty());
  EXPECT_TRUE(marksAre({}));
}

TEST_F(RagServicesTest, AChunkedDocumentStoresItsChunksInOrderAndItsSize) {
  Json space = createRagSpace(core, "kb");
  // The chunks come from the caller ready cut. The size of 500 is only recorded, so three chunks
  // of one letter are fine.
  Json document = createRagDocument(core, id(space), "doc", "a b c", true, {"a", "b", "c"}, 500);
  EXPECT_EQ(document["is_chunked"], 1);
  EXPECT_EQ(document["chunk_size"], 500);
  EXPECT_EQ((*getRagDocumentById(db(), id(document)))["chunk_size"], 500);
  Json chunks = getRagChunks(db(), id(document));
  ASSERT_EQ(chunks.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // Positions start at 0 and follow the order in which the chunks were passed.
    EXPECT_EQ(chunks[i]["position"], i);
    EXPECT_EQ(chunks[i]["content"], std::string(1, static_cast<char>('a' + i)));
  }
  // The size must be in the file header as well as in the row.
  EXPECT_EQ(readRagDocFile(dir(ResourceKind::Rag) / "kb" / "doc.md").chunk_size, 500);
}

TEST_F(RagServicesTest, DocumentNamesThatClashOrCannotBeFilesAreRefusedAndNothingIsStored) {
  Json space = createRagSpace(core, "kb");
  createRagDocument(core, id(space), "doc", "first text", false, {"first text"}, std::nullopt);
  // A file without a row still takes the name. Creating a document called orphan must fail and not
  // overwrite it.
  test::writeBytes(dir(ResourceKind::Rag) / "kb" / "orphan.md", "a file without a row");
  core.ignoreMarks().clearIgnoreSet();
  EXPECT_EQ(
      failure([&] { createRagDocument(core, id(space), "doc", "second", false, {"second"}, std::nullopt); }),
      "A document named \"doc\" already exists in this space");
  EXPECT_EQ(failure([&] { createRagDocument(core, id(space), "orphan", "x", false, {"x"}, std::nullopt); }),
            "A document named \"orphan\" already exists in this space");
  // A separator would place the file in another folder, so the name is refused and not altered.
  EXPECT_EQ(failure([&] { createRagDocument(core, id(space), "sub/doc", "x", false, {"x"}, std::nullopt); }),
            "Invalid name \"sub/doc\": the name holds a path separator");
  EXPECT_EQ(failure([&] { createRagDocument(core, id(space), "  ", "x", false, {"x"}, std::nullopt); }),
            "Document name is required");
  EXPECT_EQ(readRagDocFile(dir(ResourceKind::Rag) / "kb" / "doc.md").content, "first text");
  EXPECT_EQ(getRagDocuments(db(), id(space)).size(), 1u);
  // Counts over the whole table: the one chunk belongs to the first document, so the refused ones
  // left none behind.
  EXPECT_EQ(db().select("SELECT COUNT(*) AS n FROM rag_chunk")[0]["n"], 1);
  EXPECT_TRUE(marksAre({}));
}

TEST_F(RagServicesTest, ADocumentOfASpaceThatDoesNotExistWritesNoFile) {
  // Asks only that the call fails; the exact text is checked in the first test.
  EXPECT_NE(failure([&] { createRagDocument(core, "no-space", "doc", "x", false, {"x"}, std::nullopt); }),
            "no failure");
  // No entry at all, so no folder was created for the unknown space either.
  EXPECT_EQ(entries(ResourceKind::Rag), 0u);
  EXPECT_TRUE(marksAre({}));
}

TEST_F(RagServicesTest, DeleteRagDocumentRemovesItsFileAndChunks) {
  Json space = createRagSpace(core, "kb");
  Json document = createRagDocument(core, id(space), "doc", "a b", true, {"a", "b"}, 10);
  // Drops the marks from creating the space and the document, so the path found below can come
  // only from the delete.
  core.ignoreMarks().clearIgnoreSet();
  deleteRagDocument(core, id(document));
  fs::path path = dir(ResourceKind::Rag) / "kb" / "doc.md";
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(getRagChunks(db(), id(document)).empty());
  // The delete marks the path of the removed file, not the folder of the space.
  EXPECT_TRUE(marksAre({path}));
}

}  // namespace
}  // namespace korvella
