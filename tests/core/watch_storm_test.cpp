// Another program's storm of edits, driven through the live watch on a real data folder: writes,
// deletions, renames (reported either way), files replaced whole, replaced by folders and back,
// RAG spaces moved in with their documents, a kind folder swapped. Afterwards the database must
// hold what a fresh reconciliation of the same folder into a second database gives.

#include "core/storage/queries.hpp"
#include "core/sync/live_watch.hpp"
#include "core/sync/startup_sync.hpp"
#include "tests/core/support/sync_fixture.hpp"

#include <gtest/gtest.h>

#include <random>

namespace korvella {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The mirrored content of a database, without ids and without the times that the reconciliation
// takes from the clock.
Json mirrorOf(test::SyncCore& side) {
  Json mirror;
  mirror["blocks"] = side.rows("SELECT name, content, updated_at FROM block ORDER BY name");
  mirror["tools"] = side.rows("SELECT name, description, parameters, updated_at FROM tool ORDER BY name");
  mirror["formats"] = side.rows("SELECT name, content, updated_at FROM response_format ORDER BY name");
  mirror["spaces"] = side.rows("SELECT name FROM rag_space ORDER BY name");
  mirror["documents"] = side.rows(
      "SELECT s.name AS space, d.name, d.original_content, d.is_chunked, d.chunk_size, "
      "(SELECT COUNT(*) FROM rag_chunk c WHERE c.document_id = d.id) AS chunks "
      "FROM rag_document d JOIN rag_space s ON s.id = d.space_id ORDER BY space, d.name");
  mirror["chunks"] = side.rows(
      "SELECT d.name, c.position, c.content FROM rag_chunk c JOIN rag_document d ON d.id = c.document_id "
      "JOIN rag_space s ON s.id = d.space_id ORDER BY s.name, d.name, c.position");
  mirror["images"] =
      side.rows("SELECT filename, name, content_hash, mime_type, size_bytes FROM image ORDER BY filename");
  mirror["csvs"] = side.rows("SELECT name, headers FROM csv ORDER BY name");
  mirror["csvRows"] = side.rows(
      "SELECT t.name, r.position, r.cells FROM csv_row r JOIN csv t ON t.id = r.csv_id ORDER BY t.name, "
      "r.position");
  mirror["compositions"] = side.rows(
      "SELECT name, model, temperature, max_tokens, top_p, response_format, updated_at FROM composition "
      "ORDER BY name");
  mirror["messages"] = side.rows(
      "SELECT k.name, m.position, m.role, m.content FROM composition_message m JOIN composition k ON "
      "k.id = m.composition_id ORDER BY k.name, m.position");
  mirror["variables"] = side.rows(
      "SELECT k.name, v.name AS variable, v.value FROM composition_variable v JOIN composition k ON "
      "k.id = v.composition_id ORDER BY k.name, v.name");
  mirror["links"] = side.rows(
      "SELECT k.name, t.name AS tool, l.enabled FROM composition_tool_link l JOIN composition k ON "
      "k.id = l.composition_id JOIN tool t ON t.id = l.tool_id ORDER BY k.name, t.name");
  return mirror;
}

class WatchStormTest : public test::SyncTest, public ::testing::WithParamInterface<unsigned> {
 protected:
  // The storm's own names per kind, so that no two kinds ever claim one name (a clash goes to
  // whichever file came first, which a fresh reconciliation cannot know).
  std::string pick(const char* prefix, int count) {
    return prefix + std::to_string(std::uniform_int_distribution<int>(0, count - 1)(random));
  }
  int roll(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); }
  std::string text() {
    static const char* words[] = {"alpha", "beta", "gamma", "delta", "", "a longer line of text", "x\n\ny"};
    return words[roll(7)] + std::to_string(roll(3));
  }
  // One line, safe inside JSON texts and YAML plain scalars.
  std::string word() { return "w" + std::to_string(roll(5)); }
  bool exists(const std::string& relative) { return fs::exists(data().getBasePath() / relative); }

  void send(const std::string& kind, const std::string& relative) {
    watch.handleWatchEvent({kind, {path(relative)}});
  }
  void written(const std::string& relative, const std::string& bytes) {
    bool had = exists(relative);
    put(relative, bytes);
    send(had ? "modify" : "create", relative);
  }
  void removed(const std::string& relative) {
    if (!exists(relative)) return;
    removeEntry(relative);
    send("remove", relative);
  }

  std::string blockText() {
    return block(text(), "2025-01-01T00:00:00.000Z",
                 "2025-01-0" + std::to_string(1 + roll(9)) + "T00:00:00.000Z");
  }
  std::string compositionText() {
    int tool = roll(6);
    std::string header = "---\nmodel: m" + std::to_string(roll(3)) + "\ntemperature: 0." +
                         std::to_string(roll(9)) + "\ntools:\n  t" + std::to_string(tool) + ": true\n  t" +
                         std::to_string((tool + 1 + roll(5)) % 6) + ": false\nvariables:\n  v" +
                         std::to_string(roll(3)) + ": " + word() +
                         "\ncreated: '2025-01-01T00:00:00.000Z'\nupdated: '2025-02-0" +
                         std::to_string(1 + roll(9)) + "T00:00:00.000Z'\n---\n";
    static const char* roles[] = {"system", "user", "assistant"};
    for (int i = roll(4); i > 0; --i)
      header += std::string("<!-- role: ") + roles[roll(3)] + " -->\n\n" + text() + "\n";
    return header;
  }
  std::string csvText() {
    std::string out = "h" + std::to_string(roll(2)) + ",v";
    for (int i = roll(5); i > 0; --i)
      out += "\r\nr" + std::to_string(roll(4)) + "," + std::to_string(roll(9));
    return out;
  }
  std::string docText() {
    return "---\nchunk_size: " + std::to_string(4 + roll(20)) + "\n---\n" + text() + " " + text();
  }

  void flatKindStep() {
    switch (roll(10)) {
      case 0:
        written("blocks/" + pick("b", 12) + ".md", blockText());
        break;
      case 1:
        removed("blocks/" + pick("b", 12) + ".md");
        break;
      case 2: {  // a rename, reported as removal and creation or as two changes
        std::string from = "blocks/" + pick("b", 12) + ".md", to = "blocks/" + pick("b", 12) + ".md";
        if (!fs::is_regular_file(data().getBasePath() / from) || exists(to)) break;
        rename(from, to);
        bool asChanges = roll(2) == 0;
        send(asChanges ? "modify" : "remove", from);
        send(asChanges ? "modify" : "create", to);
        break;
      }
      case 3: {  // written elsewhere and moved over the file: reported as a creation
        std::string to = "tools/" + pick("t", 6) + ".json";
        put(".tmp/replacement", tool(word()));
        fs::rename(data().getBasePath() / ".tmp/replacement", data().getBasePath() / to);
        send("create", to);
        break;
      }
      case 4:
        removed("tools/" + pick("t", 6) + ".json");
        break;
      case 5:
        written("response-formats/" + pick("r", 4) + ".json",
                R"({"content": {"type": "object", "title": ")" + word() + R"("}, "updated": "u"})");
        break;
      case 6:
        written("csvs/" + pick("c", 5) + ".csv", csvText());
        break;
      case 7:
        removed("csvs/" + pick("c", 5) + ".csv");
        break;
      case 8:
        written("compositions/" + pick("k", 5) + ".md", compositionText());
        break;
      case 9:
        removed("compositions/" + pick("k", 5) + ".md");
        break;
    }
  }

  void folderStep() {
    switch (roll(8)) {
      case 0: {  // a file replaced by a folder, or the folder by a file again
        std::string at = "blocks/" + pick("b", 12) + ".md";
        if (fs::is_directory(data().getBasePath() / at)) {
          removed(at);
          written(at, blockText());
        } else {
          removed(at);
          fs::create_directories(data().getBasePath() / at);
          send("create", at);
        }
        break;
      }
      case 1: {  // a space folder with documents moved in: one event for the folder only
        std::string space = pick("s", 4);
        if (exists("rag/" + space)) break;
        fs::path staging = folder.path() / "staging";
        fs::create_directories(staging);
        for (int i = roll(3) + 1; i > 0; --i) test::writeBytes(staging / (pick("d", 4) + ".md"), docText());
        fs::rename(staging, data().getBasePath() / "rag" / space);
        send("create", "rag/" + space);
        break;
      }
      case 2: {
        std::string space = pick("s", 4);
        if (fs::is_directory(data().getBasePath() / "rag" / space))
          written("rag/" + space + "/" + pick("d", 4) + ".md", docText());
        break;
      }
      case 3:
        removed("rag/" + pick("s", 4) + "/" + pick("d", 4) + ".md");
        break;
      case 4: {  // a whole space deleted: its documents' removals, then its own
        std::string space = pick("s", 4);
        if (!exists("rag/" + space)) break;
        std::vector<std::string> documents;
        for (const auto& entry : fs::directory_iterator(data().getBasePath() / "rag" / space)) {
          documents.push_back(entry.path().filename().string());
        }
        removeEntry("rag/" + space);
        for (const auto& document : documents) send("remove", "rag/" + space + "/" + document);
        send("remove", "rag/" + space);
        break;
      }
      case 5: {  // images added and removed, often again within one debounce
        std::string image = "images/" + pick("i", 5) + ".png";
        if (exists(image)) {
          removed(image);
        } else {
          written(image, "png " + image + text());
        }
        break;
      }
      case 6: {  // the blocks folder swapped for another one
        if (roll(10) != 0) break;
        fs::path away = folder.path() / ("blocks-away-" + std::to_string(swaps++));
        fs::rename(data().getBasePath() / "blocks", away);
        send("remove", "blocks");
        fs::create_directories(data().getBasePath() / "blocks");
        for (int i = roll(4); i > 0; --i) put("blocks/" + pick("b", 12) + ".md", blockText());
        send("create", "blocks");
        break;
      }
      case 7: {  // events that run nothing: an access, or a text kind that a real event follows
        std::string at = "blocks/" + pick("b", 12) + ".md";
        send(roll(2) ? "any" : "access", at);
        send("modify", at);
        break;
      }
    }
  }

  std::mt19937 random{GetParam()};
  LiveWatch watch{core(), 5ms};
  int swaps = 0;
};

TEST_P(WatchStormTest, ADatabaseFollowingAStormEqualsAFreshReconciliation) {
  for (int step = 0; step < 2500; ++step) {
    if (roll(3) == 0) {
      folderStep();
    } else {
      flatKindStep();
    }
    // The handlers sometimes catch up in the middle of the storm, sometimes not.
    if (roll(40) == 0) runFor(20ms);
  }
  while (watch.pendingPathCount() > 0) runFor(20ms);
  runFor(20ms);

  test::SyncCore fresh(loop, folder.path(), "fresh");
  SyncResult result = syncAll(fresh.db(), fresh.core.dataFolder());
  EXPECT_TRUE(result.errors.empty()) << result.errors.front();
  Json watched = mirrorOf(main);
  Json reconciled = mirrorOf(fresh);
  for (const auto& [table, expected] : reconciled.items()) {
    EXPECT_EQ(watched[table], expected) << table;
  }
  std::size_t mirrored = 0;
  for (const auto& [table, mirroredRows] : reconciled.items()) mirrored += mirroredRows.size();
  EXPECT_GT(mirrored, 30u) << "the storm left too little to compare";
  for (const std::string& line : sink().consoleLines()) ADD_FAILURE() << line;
}

// Each seed is another storm.
INSTANTIATE_TEST_SUITE_P(Seeds, WatchStormTest, ::testing::Values(20250301u, 7u, 4242u));

}  // namespace
}  // namespace korvella
