// Names that would make poor file names, as the page's bridge hands them over: every create
// command refuses them with a text of its own before any file is touched, while files that
// already hold such names are read in, changed and deleted like any other.

#include "core/compositions/composition_writer.hpp"
#include "core/files/composition_file.hpp"
#include "core/files/file_io.hpp"
#include "core/storage/database.hpp"
#include "core/storage/queries.hpp"
#include "core/sync/live_watch.hpp"
#include "tests/core/support/services_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace korvella {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

const std::string kControl = "Name cannot contain line breaks, tabs or other control characters";
const std::string kDirection = "Name cannot contain characters that change the text direction";
const std::string kBlank = "Name cannot begin or end with a space";

std::string tooLong(std::size_t limit) {
  return "Name is too long (at most " + std::to_string(limit) +
         " characters; accented letters, symbols and other scripts count 2 to 4 each)";
}

// A name of two-byte letters ("é") exactly bytes long (an odd count ends in "a").
std::string multibyteName(std::size_t bytes) {
  std::string name;
  while (name.size() + 2 <= bytes) name += "\xC3\xA9";
  if (name.size() < bytes) name += "a";
  return name;
}

class HostileNamesTest : public test::CommandsTest {
 protected:
  fs::path base() { return core.dataFolder().getBasePath(); }

  // Every entry below the data folder (".tmp" included), as relative paths.
  std::set<std::string> entries() {
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(base()))
      found.insert(fs::relative(entry.path(), base()).string());
    return found;
  }
  // The rows of every table a create writes.
  Json rowCounts() {
    Json counts = Json::object();
    for (const char* table : {"block", "tool", "response_format", "rag_space", "rag_document", "rag_chunk",
                              "csv", "csv_row", "composition"}) {
      counts[table] = db().select(std::string("SELECT COUNT(*) AS n FROM ") + table)[0]["n"];
    }
    return counts;
  }
  void put(const std::string& relative, const std::string& bytes) {
    fs::create_directories((base() / relative).parent_path());
    files::writeFileAtomic(base() / relative, bytes, core.dataFolder().tempDir());
  }
};

// One create command, the extension its file name adds, and its arguments around a name.
struct Create {
  const char* command;
  const char* extension;
  std::function<Json(const std::string& name)> args;
};

std::vector<Create> creates(const std::string& spaceId) {
  return {
      {"createBlock", ".md",
       [](const std::string& name) {
         return Json{{"name", name}, {"content", "text"}};
       }},
      {"createTool", ".json",
       [](const std::string& name) {
         return Json{{"name", name}, {"description", "d"}, {"parameters", R"({"type":"object"})"}};
       }},
      {"createResponseFormat", ".json",
       [](const std::string& name) {
         return Json{{"name", name}, {"content", R"({"type":"object"})"}};
       }},
      {"createRagSpace", "",
       [](const std::string& name) {
         return Json{{"name", name}};
       }},
      {"createRagDocument", ".md",
       [spaceId](const std::string& name) {
         return Json{{"spaceId", spaceId},
                     {"name", name},
                     {"content", "text"},
                     {"chunked", false},
                     {"chunks", {"text"}}};
       }},
      {"createCsv", ".csv",
       [](const std::string& name) {
         return Json{{"name", name}, {"headers", {"a"}}, {"rows", Json::array({Json::array({"1"})})}};
       }},
  };
}

TEST_F(HostileNamesTest, EveryCreateCommandRefusesThemBeforeAnyFileIsTouched) {
  Json space = call("createRagSpace", {{"name", "kb"}});
  std::set<std::string> filesBefore = entries();
  Json rowsBefore = rowCounts();
  core.ignoreMarks().clearIgnoreSet();

  for (const Create& create : creates(space["id"])) {
    std::size_t limit = maxNameBytes(create.extension);
    const std::vector<std::pair<std::string, std::string>> names = {
        {"line\nbreak", kControl},
        {"tab\there", kControl},
        {"invoice\xE2\x80\xAEgpj.exe", kDirection},  // U+202E: shows as "invoiceexe.jpg"
        {"\xE2\x81\xA7isolated", kDirection},        // U+2067
        {" leading", kBlank},
        {"trailing ", kBlank},
        {std::string(300, 'a'), tooLong(limit)},
        {multibyteName(limit + 1), tooLong(limit)},
    };
    for (const auto& [name, refusal] : names) {
      EXPECT_EQ(this->refusal(create.command, create.args(name)), refusal)
          << create.command << " of \"" << displayName(name) << "\"";
    }
  }
  EXPECT_EQ(entries(), filesBefore);  // no file, no folder, nothing left in .tmp
  EXPECT_EQ(rowCounts(), rowsBefore);
  EXPECT_EQ(core.ignoreMarks().size(), 0u);
}

TEST_F(HostileNamesTest, ANameThatFillsTheFileNameToTheLimitIsTaken) {
  Json space = call("createRagSpace", {{"name", "kb"}});
  for (const Create& create : creates(space["id"])) {
    // Blocks, tools, response formats, spaces and tables share one name space: a letter of each.
    std::string name = create.command[6] + multibyteName(maxNameBytes(create.extension) - 1);
    Json created = call(create.command, create.args(name));
    EXPECT_EQ(created["name"], name) << create.command;
  }
  EXPECT_TRUE(fs::is_regular_file(base() / "blocks" / ("B" + multibyteName(251) + ".md")));
  EXPECT_TRUE(fs::is_regular_file(base() / "tools" / ("T" + multibyteName(249) + ".json")));
  EXPECT_TRUE(fs::is_regular_file(base() / "response-formats" / ("R" + multibyteName(249) + ".json")));
  EXPECT_TRUE(fs::is_directory(base() / "rag" / ("R" + multibyteName(254))));
  EXPECT_TRUE(fs::is_regular_file(base() / "rag" / "kb" / ("R" + multibyteName(251) + ".md")));
  EXPECT_TRUE(fs::is_regular_file(base() / "csvs" / ("C" + multibyteName(250) + ".csv")));
  EXPECT_TRUE(fs::is_empty(core.dataFolder().tempDir()));
}

// A composition's name is normalised by the service itself, so only its length can be refused.
TEST_F(HostileNamesTest, ACompositionKeepsOnlyWhatNormalisingLeaves) {
  const std::vector<std::pair<std::string, std::string>> stored = {
      {"line\nbreak", "line-break"},
      {"tab\there", "tab-here"},
      {"invoice\xE2\x80\xAEgpj.exe", "invoicegpjexe"},
      {" leading", "-leading"},
      {std::string(252, 'c'), std::string(252, 'c')},
  };
  for (const auto& [name, expected] : stored) {
    EXPECT_EQ(call("createComposition", {{"name", name}})["name"], expected) << displayName(name);
    EXPECT_TRUE(fs::is_regular_file(base() / "compositions" / (expected + ".md"))) << expected;
  }
  std::set<std::string> filesBefore = entries();
  EXPECT_EQ(refusal("createComposition", {{"name", std::string(253, 'c')}}), tooLong(252));
  EXPECT_EQ(refusal("createComposition", {{"name", std::string(300, 'x')}}), tooLong(252));
  EXPECT_EQ(entries(), filesBefore);
  EXPECT_EQ(db().select("SELECT COUNT(*) AS n FROM composition")[0]["n"], stored.size());
}

// Files of such names come from other programs: they are read at start-up and by the watcher,
// and the application changes and deletes them under the names they have.
TEST_F(HostileNamesTest, FilesThatAlreadyHoldSuchNamesAreStillRead) {
  const std::string header =
      "---\ncreated: '2025-01-01T00:00:00.000Z'\nupdated: '2025-01-01T00:00:00.000Z'\n---\n";
  const std::string rtl = "\xE2\x80\xAE";
  put("blocks/line\nbreak.md", header + "block text\n");
  put("tools/tab\there.json", R"({"description": "d", "parameters": {"type": "object"}})");
  put("response-formats/" + rtl + "nosj.json", R"({"content": {"type": "object"}})");
  put("rag/ space /doc" + rtl + ".md", "---\ncreated: '2025-01-01T00:00:00.000Z'\n---\ndocument text\n");
  put("csvs/trailing .csv", "a,b\r\n1,2");
  put("compositions/comp\tosition.md", header + "\n<!-- role: user -->\n\nhello\n");
  put("images/pic\nture.png", "\x89PNG\r\n\x1a\n");

  Json result = call("syncAll");
  EXPECT_THAT(result["errors"], IsEmpty()) << result.dump();
  ASSERT_TRUE(getBlockByName(db(), "line\nbreak").has_value());
  EXPECT_EQ(getBlockByName(db(), "line\nbreak")->at("content"), "block text");
  EXPECT_TRUE(getToolByName(db(), "tab\there").has_value());
  EXPECT_TRUE(getResponseFormatByName(db(), rtl + "nosj").has_value());
  std::optional<Json> space = getRagSpaceByName(db(), " space ");
  ASSERT_TRUE(space.has_value());
  Json documents = getRagDocuments(db(), (*space)["id"]);
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents[0]["name"], "doc" + rtl);
  EXPECT_TRUE(getCsvByName(db(), "trailing ").has_value());
  ASSERT_TRUE(getCompositionByName(db(), "comp\tosition").has_value());
  EXPECT_EQ(call("getImages")[0]["filename"], "pic\nture.png");

  // Written and removed under the names they have.
  call("updateBlock", {{"id", getBlockByName(db(), "line\nbreak")->at("id")}, {"content", "changed"}});
  EXPECT_THAT(files::readTextFile(base() / "blocks/line\nbreak.md"), ::testing::HasSubstr("changed"));
  Json composition = *getCompositionByName(db(), "comp\tosition");
  call("updateComposition", {{"compositionId", composition["id"]}, {"changes", {{"temperature", 0.5}}}});
  flushCompositionWrites(core);
  EXPECT_EQ(readCompositionFile(base() / "compositions/comp\tosition.md").parsed.settings.temperature, 0.5);
  call("deleteRagDocument", {{"id", documents[0]["id"]}});
  EXPECT_FALSE(fs::exists(base() / ("rag/ space /doc" + rtl + ".md")));
  call("deleteCsv", {{"id", getCsvByName(db(), "trailing ")->at("id")}});
  EXPECT_FALSE(fs::exists(base() / "csvs/trailing .csv"));

  // One more dropped in while the application watches.
  put("blocks/new\xE2\x81\xA6line.md", header + "watched\n");  // U+2066
  core.liveWatch().handleWatchEvent({"create", {(base() / "blocks/new\xE2\x81\xA6line.md").string()}});
  ASSERT_TRUE(runUntil([&] { return getBlockByName(db(), "new\xE2\x81\xA6line").has_value(); }));
  EXPECT_EQ(getBlockByName(db(), "new\xE2\x81\xA6line")->at("content"), "watched");
}

}  // namespace
}  // namespace korvella
