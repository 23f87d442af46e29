// The lists the page loads at start-up, over a library of 10,000 resources (6,000 blocks, 1,500
// tools, 1,500 response formats, 1,000 compositions, as the start-up benchmark's large case): the
// seven list texts and the bridge's reply texts made of them, as the core's thread makes them for
// the page, against stepping the same rows and copying their columns' bytes.

#include "core/storage/database.hpp"
#include "core/storage/identifiers.hpp"
#include "core/storage/migrations.hpp"
#include "core/storage/queries.hpp"
#include "src/bridge/bridge_message.hpp"
#include "tests/core/support/temp_folder.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace korvella;

constexpr int kBlocks = 6000;
constexpr int kTools = 1500;
constexpr int kFormats = 1500;
constexpr int kCompositions = 1000;

const char* kStamp = "2025-03-01T10:00:00.000Z";

std::string n(int i) { return std::to_string(i); }

std::string words() {
  std::string text;
  for (int i = 0; i < 6; ++i)
    text += "the quick brown fox jumps over the lazy dog while the model reads every line ";
  return text;
}

struct ListBench {
  ListBench() {
    database = Database::open(home / "korvella.db");
    applyMigrations(*database);
    Database& db = *database;
    db.execute("BEGIN");
    for (int i = 0; i < kBlocks; ++i)
      insertBlock(db, uuid(), "block-" + n(i), "Block " + n(i) + ": " + words() + "\n", kStamp, kStamp);
    for (int i = 0; i < kTools; ++i) {
      insertTool(db, uuid(), "tool-" + n(i), "Looks up record " + n(i) + " by its key",
                 R"({"type":"object","properties":{"key":{"type":"string","description":"the key"}},)"
                 R"("required":["key"]})",
                 kStamp, kStamp);
    }
    for (int i = 0; i < kFormats; ++i) {
      insertResponseFormat(
          db, uuid(), "format-" + n(i),
          R"({"name":"record_)" + n(i) +
              R"(","strict":true,"schema":{"type":"object","properties":{"answer":)"
              R"({"type":"string"},"score":{"type":"number"}},"required":["answer","score"]}})",
          kStamp, kStamp);
    }
    for (int i = 0; i < kCompositions; ++i) {
      CompositionRowSettings settings{"openai/gpt-4o", 0.7, {}, 1.0, "format-" + n(i % kFormats)};
      insertComposition(db, uuid(), "composition-" + n(i), settings, kStamp, kStamp);
    }
    db.execute("COMMIT");
  }

  test::TempFolder home;  // first, so it goes last
  std::unique_ptr<Database> database;
};

ListBench& bench() {
  static ListBench* made = new ListBench;
  return *made;
}

using ListText = std::string (*)(Database&);
constexpr ListText kLists[] = {getBlocksText, getToolsText, getResponseFormatsText, getRagSpacesText,
                               getImagesText, getCsvsText,  getCompositionsText};

// The list texts and the reply texts of the bridge around them.
void listReplies(benchmark::State& state) {
  Database& db = *bench().database;
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (ListText list : kLists) {
      std::string reply = replyTextOfValueText(list(db));
      bytes += reply.size();
      benchmark::DoNotOptimize(reply);
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// The list texts alone.
void listTexts(benchmark::State& state) {
  Database& db = *bench().database;
  for (auto _ : state) {
    for (ListText list : kLists) benchmark::DoNotOptimize(list(db));
  }
}

// The floor: the same statements stepped and their columns' bytes copied into one buffer, kept
// from one run to the next.
void stepSameRows(benchmark::State& state) {
  Database& db = *bench().database;
  const char* queries[] = {"SELECT * FROM block ORDER BY created_at DESC",
                           "SELECT * FROM tool ORDER BY created_at DESC",
                           "SELECT * FROM response_format ORDER BY created_at DESC",
                           "SELECT * FROM rag_space ORDER BY created_at DESC",
                           "SELECT * FROM image ORDER BY created_at DESC",
                           "SELECT * FROM csv ORDER BY created_at DESC",
                           "SELECT * FROM composition ORDER BY updated_at DESC"};
  std::string out;
  for (auto _ : state) {
    for (const char* sql : queries) {
      out.clear();
      db.forEachRow(sql, Json::array(), [&out](const RowView& row) {
        for (int column = 0, count = row.columnCount(); column < count; ++column) out += row.text(column);
      });
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetLabel("step the same rows, copy their bytes into one kept buffer");
}

BENCHMARK(listReplies)->Name("startupLists/10000rows")->Unit(benchmark::kMillisecond);
BENCHMARK(listTexts)->Name("startupLists/10000rows/texts")->Unit(benchmark::kMillisecond);
BENCHMARK(stepSameRows)->Name("startupLists/10000rows/reference")->Unit(benchmark::kMillisecond);

}  // namespace
