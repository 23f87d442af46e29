// resolveComposition of 50 messages, each through blocks nested four deep, one also holding a CSV
// table of 10,000 rows and one a RAG space of 10,000 chunks (100 documents of 100), against
// concatenating the same output texts from their pieces. The reference's output is checked
// against the resolution's once, before either is timed.

#include "core/app/core_context.hpp"
#include "core/app/event_sink.hpp"
#include "core/resolution/resolution.hpp"
#include "core/storage/init_db.hpp"
#include "core/storage/queries.hpp"
#include "core/text/csv_record.hpp"
#include "core/text/csv_table.hpp"
#include "tests/core/support/memory_credential_store.hpp"
#include "tests/core/support/run_awaitable.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace korvella;

constexpr int kMessages = 50;
constexpr int kDepth = 4;
constexpr int kCsvRows = 10000;
constexpr int kDocuments = 100;
constexpr int kChunksPerDocument = 100;
const char* kTime = "2025-03-01T00:00:00.000Z";

std::string n(int i) { return std::to_string(i); }

// Block chain<k> opens, holds chain<k+1>, and closes; the last holds a rule only.
std::string chainOpening(int k, const std::string& topic) {
  return "Level " + n(k) + " opens the instructions for " + topic + ".\n";
}
std::string chainClosing(int k) { return "\nLevel " + n(k) + " closes them.\n"; }
std::string innermost(const std::string& tone) {
  return "The innermost rule: answer in a " + tone + " voice.";
}
std::string messageOpening(int m, const std::string& topic) {
  return "Message " + n(m) + " asks about " + topic + ".\n";
}

fs::path makeHome() {
  std::string pattern = (fs::temp_directory_path() / "korvella-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  return pattern;
}

// A core over a temporary home with the blocks, the table, the space and the composition's
// messages; the pieces of the expected output beside them.
struct ResolutionBench {
  ResolutionBench()
      : home(makeHome()), core(loop, CoreConfig{home / "home", home / "config"}, events, credentials) {
    fs::create_directories(home / "home");
    initDb(core);
    Database& db = core.db();
    for (int k = 1; k < kDepth; ++k) {
      insertBlock(db, "chain" + n(k), "chain" + n(k),
                  chainOpening(k, "[[topic]]") + "{{chain" + n(k + 1) + "}}" + chainClosing(k), kTime, kTime);
    }
    insertBlock(db, "chain" + n(kDepth), "chain" + n(kDepth), innermost("[[tone]]"), kTime, kTime);
    insertComposition(db, "comp", "comp", {"openai/gpt-4o-mini"}, kTime, kTime);
    insertTable(db);
    insertSpace(db);
    for (int m = 0; m < kMessages; ++m) {
      std::string text = messageOpening(m, "[[topic]]") + "{{chain1}}";
      if (m == 0) text += "\n{{people}}";
      if (m == 1) text += "\n{{notes}}";
      input.messages.push_back({{"role", m % 2 ? "assistant" : "user"},
                                {"content", Json::array({{{"type", "text"}, {"text", text}}})}});
    }
    input.variables = {{"topic", "cats"}, {"tone", "dry"}};
    input.compositionId = "comp";
    chain = chainOpening(1, "cats");
    for (int k = 2; k <= kDepth - 1; ++k) chain += chainOpening(k, "cats");
    chain += innermost("dry");
    for (int k = kDepth - 1; k >= 1; --k) chain += chainClosing(k);
  }
  ~ResolutionBench() {
    std::error_code ec;
    fs::remove_all(home, ec);
  }

  void insertTable(Database& db) {
    CsvRecord headers{"id", "name", "city", "note"};
    std::vector<CsvRecord> rows;
    insertCsv(db, "people", "people", headersToString(headers), kTime, kTime);
    for (int r = 0; r < kCsvRows; ++r) {
      rows.push_back({n(r), "person " + n(r), "Lyon", "likes \"tea\", not coffee"});
      insertCsvRow(db, "row" + n(r), "people", r, rowToString(rows.back()));
    }
    csvText = writeCsvTable(headers, rows);
  }
  void insertSpace(Database& db) {
    insertRagSpace(db, "notes", "notes", kTime);
    std::vector<std::string> documents;  // newest first, as they are resolved
    for (int d = 0; d < kDocuments; ++d) {
      char created[32];
      std::snprintf(created, sizeof created, "2025-03-01T00:00:00.%03dZ", d);
      std::string id = "doc" + n(d);
      std::string joined;
      insertRagDocument(db, id, "notes", id, "text of " + id, true, 100, created);
      for (int c = 0; c < kChunksPerDocument; ++c) {
        std::string chunk = "Chunk " + n(c) + " of " + id + ": one step of the procedure, in plain words.";
        insertRagChunk(db, id + "-" + n(c), id, c, chunk);
        if (c) joined += kDefaultChunkSeparator;
        joined += chunk;
      }
      documents.insert(documents.begin(), joined);
    }
    for (const std::string& document : documents) {
      if (!ragText.empty()) ragText += kDefaultChunkSeparator;
      ragText += document;
    }
  }

  fs::path home;
  asio::io_context loop;
  NullEventSink events;
  test::MemoryCredentialStore credentials;
  CoreContext core;
  ResolveInput input;
  std::string chain, csvText, ragText;
};

// The output texts, one per message, made by appending their pieces.
std::vector<std::string> concatenated(const ResolutionBench& bench) {
  std::vector<std::string> texts;
  texts.reserve(kMessages);
  for (int m = 0; m < kMessages; ++m) {
    std::string text = messageOpening(m, "cats");
    text += bench.chain;
    if (m == 0) text.append("\n").append(bench.csvText);
    if (m == 1) text.append("\n").append(bench.ragText);
    texts.push_back(std::move(text));
  }
  return texts;
}

ResolutionBench& bench() {
  static ResolutionBench* made = [] {
    auto* setUp = new ResolutionBench;
    auto resolved = test::runAwaitable(setUp->loop, resolveComposition(setUp->core, setUp->input));
    auto expected = concatenated(*setUp);
    for (int m = 0; m < kMessages; ++m) {
      if (resolved[m].content[0]["text"] != expected[m]) {
        std::fprintf(stderr, "resolution bench: message %d differs from its reference\n", m);
        std::abort();
      }
    }
    return setUp;
  }();
  return *made;
}

void resolveMessages(benchmark::State& state) {
  ResolutionBench& setUp = bench();
  for (auto _ : state)
    benchmark::DoNotOptimize(test::runAwaitable(setUp.loop, resolveComposition(setUp.core, setUp.input)));
}

void concatenateMessages(benchmark::State& state) {
  ResolutionBench& setUp = bench();
  for (auto _ : state) benchmark::DoNotOptimize(concatenated(setUp));
  state.SetLabel("append the same output texts from their pieces");
}

BENCHMARK(resolveMessages)->Name("resolveComposition/50messages")->Unit(benchmark::kMillisecond);
BENCHMARK(concatenateMessages)
    ->Name("resolveComposition/50messages/reference")
    ->Unit(benchmark::kMillisecond);

}  // namespace
