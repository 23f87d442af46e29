// The steps every resource service shares, across the kinds: names checked against every kind
// before any file is touched, a file without a row never replaced, and deletes that mark the path
// they removed and delete the row even when the file is gone already.

#include "core/files/block_file.hpp"
#include "core/resources/csv_services.hpp"
#include "core/resources/image_services.hpp"
#include "core/resources/rag_services.hpp"
#include "core/resources/text_resource_services.hpp"
#include "core/storage/database.hpp"
#include "core/storage/queries.hpp"
#include "tests/core/support/resource_services_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace korvella {
namespace {

namespace fs = std::filesystem;
using test::png;

using ResourceStepsTest = test::ResourceServicesTest;

// The four files are written straight to disk, so the database knows none of their names, and a
// check against the rows alone would let each create overwrite one. Reading the bytes back proves
// that the refusal came before the write.
TEST_F(ResourceStepsTest, ACreateNeverReplacesAFileThatHasNoRow) {
  // Files the scan could not read: they have no rows, so only the file tells that the name is taken.
  const std::pair<fs::path, std::string> files[] = {
      {blockPath("notes"), "---\nkey: [unclosed\n---\nmine"},
      {dir(ResourceKind::Tool) / "search.json", "{broken"},
      {dir(ResourceKind::ResponseFormat) / "answer.json", "{broken"},
      {dir(ResourceKind::Csv) / "people.csv", "name\nAda\n"},
  };
  for (const auto& [path, bytes] : files) test::writeBytes(path, bytes);
  EXPECT_EQ(failure([&] { createBlock(core, "notes", "new"); }), "Name already in use");
  EXPECT_EQ(failure([&] { createTool(core, "search", "", "{}"); }), "Name \"search\" is already in use");
  EXPECT_EQ(failure([&] { createResponseFormat(core, "answer", "{}"); }), "Name already in use");
  EXPECT_EQ(failure([&] { createCsv(core, "people", {"id"}, {{"1"}}); }), "Name already in use");
  for (const auto& [path, bytes] : files) EXPECT_EQ(test::readBytes(path), bytes) << path;
  EXPECT_TRUE(getBlocks(db()).empty() && getTools(db()).empty() && getResponseFormats(db()).empty());
  EXPECT_TRUE(getCsvs(db()).empty());
  EXPECT_TRUE(marksAre({}));
}

// A block and a CSV table take two names, then five kinds try both, which makes ten refusals,
// followed by five more for the empty name.
TEST_F(ResourceStepsTest, NamesAreCheckedAcrossKindsBeforeAnyFileIsTouched) {
  createBlock(core, "shared", "keep me");
  createCsv(core, "table", {"a"}, {});
  // Drops whatever the two creates above marked, so that the last check sees the refused creates
  // alone.
  core.ignoreMarks().clearIgnoreSet();
  struct Case {
    const char* kind;
    std::function<void(const std::string&)> create;
    std::string takenText;
    std::string emptyText;
  };
  // The tool differs from the other four: its message quotes the name, and an empty name is
  // reported as a missing field of the definition. NAME stands for the name being tried.
  std::vector<Case> cases = {
      {"block", [&](auto& n) { createBlock(core, n, "other"); }, "Name already in use", "Name is required"},
      {"tool", [&](auto& n) { createTool(core, n, "", "{}"); }, "Name \"NAME\" is already in use",
       "Tool definition must include a \"name\" field"},
      {"response format", [&](auto& n) { createResponseFormat(core, n, "{}"); }, "Name already in use",
       "Name is required"},
      {"rag space", [&](auto& n) { createRagSpace(core, n); }, "Name already in use", "Name is required"},
      {"csv", [&](auto& n) { createCsv(core, n, {"b"}, {{"1"}}); }, "Name already in use",
       "Name is required"},
  };
  for (const auto& c : cases) {
    // For the block, "shared" is taken by its own kind and "table" by another; for the tool, the
    // response format and the RAG space, both are taken by other kinds.
    for (std::string name : {"shared", "table"}) {
      std::string expected = c.takenText;
      // The search respects case, so "Name already in use" has no match and stays as it is, while
      // the tool's text becomes Name "shared" is already in use.
      if (auto at = expected.find("NAME"); at != std::string::npos) expected.replace(at, 4, name);
      EXPECT_EQ(failure([&] { c.create(name); }), expected) << c.kind << " " << name;
    }
    EXPECT_EQ(failure([&] { c.create(""); }), c.emptyText) << c.kind;
  }
  // The refused createBlock carried "other" as its text; finding that here would mean the file was
  // written before the name was checked.
  EXPECT_EQ(readBlockFile(blockPath("shared")).content, "keep me");
  EXPECT_EQ(entries(ResourceKind::Block), 1u);
  EXPECT_EQ(entries(ResourceKind::Csv), 1u);
  for (auto kind : {ResourceKind::Tool, ResourceKind::ResponseFormat, ResourceKind::Rag})
    EXPECT_EQ(entries(kind), 0u);
  EXPECT_TRUE(marksAre({}));
}

TEST_F(ResourceStepsTest, DeletesRemoveTheFileMarkItAndDeleteTheRow) {
  Json block = createBlock(core, "b");
  Json tool = createTool(core, "t", "", "{}");
  Json format = createResponseFormat(core, "f", "{}");
  Json table = createCsv(core, "c", {"a"}, {{"1"}});
  Json space = createRagSpace(core, "s");
  // Makes the space non-empty, so its delete has contents to deal with.
  createRagDocument(core, id(space), "doc", "text", false, {"text"}, std::nullopt);
  // The link needs a composition to point at. A plain INSERT is enough, since the test only asks
  // that deleting the tool takes the link along.
  db().execute("INSERT INTO composition (id, name, created_at, updated_at) VALUES ('k', 'k', 't', 't')");
  insertToolLink(db(), "k", id(tool), true);
  core.ignoreMarks().clearIgnoreSet();

  deleteBlock(core, id(block));
  deleteTool(core, id(tool));
  deleteResponseFormat(core, id(format));
  deleteCsv(core, id(table));
  deleteRagSpace(core, id(space));

  // Five deletes give five marks. The space is marked by its folder, and the document inside adds
  // no path of its own.
  EXPECT_TRUE(marksAre({blockPath("b"), dir(ResourceKind::Tool) / "t.json",
                        dir(ResourceKind::ResponseFormat) / "f.json", dir(ResourceKind::Csv) / "c.csv",
                        dir(ResourceKind::Rag) / "s"}));
  for (auto kind : {ResourceKind::Block, ResourceKind::Tool, ResourceKind::ResponseFormat, ResourceKind::Csv,
                    ResourceKind::Rag}) {
    EXPECT_EQ(entries(kind), 0u) << resourceKindText(kind);
  }
  EXPECT_TRUE(getBlocks(db()).empty() && getTools(db()).empty() && getResponseFormats(db()).empty());
  EXPECT_TRUE(getCsvs(db()).empty() && getRagSpaces(db()).empty());
  EXPECT_TRUE(getCompositionToolLinks(db(), "k").empty());
}

// Both files vanish behind the services' backs while their rows are still stored. Neither delete
// may stop at that, or the row would outlive its file.
TEST_F(ResourceStepsTest, ADeleteWhoseFileIsGoneStillDeletesTheRow) {
  Json block = createBlock(core, "b");
  AddImageResult image = addImage(core, {"cat.png", "image/png", png("bytes")});
  fs::remove(blockPath("b"));
  // Built from the returned row's filename, so the test does not depend on how an added image is
  // named on disk.
  fs::remove(dir(ResourceKind::Image) / image.imageResource["filename"].get<std::string>());
  core.ignoreMarks().clearIgnoreSet();
  deleteBlock(core, id(block));
  deleteImage(core, id(image.imageResource));
  EXPECT_FALSE(getBlockById(db(), id(block)));
  EXPECT_FALSE(getImageById(db(), id(image.imageResource)));
  // The block's deleter still gives its path; the image's fails, so nothing of it is marked.
  EXPECT_TRUE(marksAre({blockPath("b")}));
}

}  // namespace
}  // namespace korvella
