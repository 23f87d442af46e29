// resolveComposition of 50 messages, each through blocks nested four deep, one also holding a CSV
// table of 10,000 rows and one a RAG space of 10,000 chunks (100 documents of 100), against the
// floor of the same work: plain SQLite reads of the same rows (the blocks of each message, the
// table's rows, the space's documents and chunks) and the same output texts made from them. The
// floor's output is checked against the resolution's once, before either is timed.
//
// Then blocks that repeat each other: four blocks, each holding the next F times. At F = 300 the
// text would be 27 million lines, and the figure is the time to refuse it. At F = 85 it is 614,125
// lines (29 MiB, below the limit), against the floor of writing the same text from the one line.

#include "core/app/init_db.hpp"
#include "core/context/core_context.hpp"
#include "core/context/event_sink.hpp"
#include "core/resolution/resolution.hpp"
#include "core/storage/queries.hpp"
#include "core/text/csv_record.hpp"
#include "core/text/csv_table.hpp"
#include "tests/core/support/memory_credential_store.hpp"
#include "tests/core/support/run_awaitable.hpp"
#include "tests/core/support/temp_folder.hpp"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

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

// A core over a temporary home with the blocks, the table, the space and the composition's
// messages; the pieces of the expected output beside them.
struct ResolutionBench {
  ResolutionBench() : core(loop, CoreConfig{home / "home", home / "config"}, events, credentials) {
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
  }
  void insertTable(Database& db) {
    CsvRecord headers{"id", "name", "city", "note"};
    insertCsv(db, "people", "people", headersToString(headers), kTime, kTime);
    for (int r = 0; r < kCsvRows; ++r) {
      CsvRecord row{n(r), "person " + n(r), "Lyon", "likes \"tea\", not coffee"};
      insertCsvRow(db, "row" + n(r), "people", r, rowToString(row));
    }
  }
  void insertSpace(Database& db) {
    insertRagSpace(db, "notes", "notes", kTime);
    for (int d = 0; d < kDocuments; ++d) {
      char created[32];
      std::snprintf(created, sizeof created, "2025-03-01T00:00:00.%03dZ", d);
      std::string id = "doc" + n(d);
      insertRagDocument(db, id, "notes", id, "text of " + id, true, 100, created);
      for (int c = 0; c < kChunksPerDocument; ++c) {
        std::string chunk = "Chunk " + n(c) + " of " + id + ": one step of the procedure, in plain words.";
        insertRagChunk(db, id + "-" + n(c), id, c, chunk);
      }
    }
  }

  test::TempFolder home;
  asio::io_context loop;
  NullEventSink events;
  test::MemoryCredentialStore credentials;
  CoreContext core;
  ResolveInput input;
};

// A read-only connection of its own to the bench's database, with the floor's statements.
class PlainReader {
 public:
  explicit PlainReader(const fs::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::abort();
    block_ = prepare("SELECT content FROM block WHERE name = ?");
    rows_ = prepare("SELECT cells FROM csv_row WHERE csv_id = ? ORDER BY position");
    documents_ = prepare("SELECT id FROM rag_document WHERE space_id = ? ORDER BY created_at DESC");
    chunks_ = prepare("SELECT content FROM rag_chunk WHERE document_id = ? ORDER BY position");
  }
  ~PlainReader() {
    for (sqlite3_stmt* statement : {block_, rows_, documents_, chunks_}) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }

  std::string blockContent(const std::string& name) { return texts(block_, name).at(0); }
  std::vector<std::string> csvCells(const std::string& csvId) { return texts(rows_, csvId); }
  std::vector<std::string> documentIds(const std::string& spaceId) { return texts(documents_, spaceId); }
  std::vector<std::string> chunks(const std::string& documentId) { return texts(chunks_, documentId); }

 private:
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
      std::abort();
    return statement;
  }
  static std::vector<std::string> texts(sqlite3_stmt* statement, const std::string& key) {
    sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    std::vector<std::string> out;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      out.emplace_back(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
    }
    sqlite3_reset(statement);
    return out;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* block_ = nullptr;
  sqlite3_stmt* rows_ = nullptr;
  sqlite3_stmt* documents_ = nullptr;
  sqlite3_stmt* chunks_ = nullptr;
};

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// The chain of blocks read row by row and put together, as resolution nests them.
std::string readChain(PlainReader& reader) {
  std::string opening, closing;
  for (int k = 1; k < kDepth; ++k) {
    std::string content = reader.blockContent("chain" + n(k));
    std::size_t inner = content.find("{{chain" + n(k + 1) + "}}");
    opening += content.substr(0, inner);
    closing = content.substr(inner + ("{{chain" + n(k + 1) + "}}").size()) + closing;
  }
  std::string chain = opening + reader.blockContent("chain" + n(kDepth)) + closing;
  return replaceAll(replaceAll(chain, "[[topic]]", "cats"), "[[tone]]", "dry");
}

std::string readTable(PlainReader& reader) {
  std::vector<CsvRecord> rows;
  for (const std::string& cells : reader.csvCells("people")) rows.push_back(parseCsvRecord(cells));
  return writeCsvTable({"id", "name", "city", "note"}, rows);
}

std::string readSpace(PlainReader& reader) {
  std::string text;
  for (const std::string& document : reader.documentIds("notes")) {
    for (const std::string& chunk : reader.chunks(document)) {
      if (!text.empty()) text += kDefaultChunkSeparator;
      text += chunk;
    }
  }
  return text;
}

// The output texts, one per message, from plain reads of the rows each message needs.
std::vector<std::string> readAndConcatenate(PlainReader& reader) {
  std::vector<std::string> texts;
  texts.reserve(kMessages);
  for (int m = 0; m < kMessages; ++m) {
    std::string text = messageOpening(m, "cats");
    text += readChain(reader);
    if (m == 0) text.append("\n").append(readTable(reader));
    if (m == 1) text.append("\n").append(readSpace(reader));
    texts.push_back(std::move(text));
  }
  return texts;
}

PlainReader& plainReader(ResolutionBench& bench) {
  static PlainReader reader(bench.home / "config" / "korvella.db");
  return reader;
}

ResolutionBench& bench() {
  static ResolutionBench* made = [] {
    auto* setUp = new ResolutionBench;
    auto resolved = test::runAwaitable(setUp->loop, resolveComposition(setUp->core, setUp->input));
    auto expected = readAndConcatenate(plainReader(*setUp));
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

void readAndConcatenateMessages(benchmark::State& state) {
  PlainReader& reader = plainReader(bench());
  for (auto _ : state) benchmark::DoNotOptimize(readAndConcatenate(reader));
  state.SetLabel("plain SQL reads of the same rows, the same output");
}

// A core of its own with blocks b1 to b4, each of b1 to b3 holding the next times times.
struct RepeatingBench {
  explicit RepeatingBench(int times)
      : core(loop, CoreConfig{home / "home", home / "config"}, events, credentials) {
    fs::create_directories(home / "home");
    initDb(core);
    for (int k = 1; k <= 3; ++k) {
      std::string content;
      for (int i = 0; i < times; ++i) content += "{{b" + n(k + 1) + "}}\n";
      insertBlock(core.db(), "b" + n(k), "b" + n(k), content, kTime, kTime);
    }
    insertBlock(core.db(), "b4", "b4", kRepeatedLine, kTime, kTime);
    insertComposition(core.db(), "comp", "comp", {"openai/gpt-4o-mini"}, kTime, kTime);
    input.messages.push_back(
        {{"role", "user"}, {"content", Json::array({{{"type", "text"}, {"text", "{{b1}}"}}})}});
    input.variables = {{"who", "the reader"}};
    input.compositionId = "comp";
  }
  static constexpr const char* kRepeatedLine = "A line for [[who]], from the innermost block.";

  // The resolution's text, or its failure.
  std::string outcome() {
    try {
      return test::runAwaitable(loop, resolveComposition(core, input)).at(0).content[0]["text"];
    } catch (const std::exception& error) {
      return error.what();
    }
  }

  test::TempFolder home;
  asio::io_context loop;
  NullEventSink events;
  test::MemoryCredentialStore credentials;
  CoreContext core;
  ResolveInput input;
};

constexpr int kRefusedTimes = 300;
constexpr int kAllowedTimes = 85;

// The allowed text made directly: the line with its variable, and a line break after each of
// b3's, b2's and b1's copies.
std::string writeAllowedText() {
  const std::string line = replaceAll(RepeatingBench::kRepeatedLine, "[[who]]", "the reader");
  std::string b3, b2, b1;
  for (int i = 0; i < kAllowedTimes; ++i) b3.append(line).append("\n");
  for (int i = 0; i < kAllowedTimes; ++i) b2.append(b3).append("\n");
  for (int i = 0; i < kAllowedTimes; ++i) b1.append(b2).append("\n");
  return b1;
}

void refuseRepeatingBlocks(benchmark::State& state) {
  static RepeatingBench* setUp = [] {
    auto* made = new RepeatingBench(kRefusedTimes);
    if (made->outcome() != resolvedTextTooLargeMessage()) {
      std::fprintf(stderr, "resolution bench: %d repeats were not refused\n", kRefusedTimes);
      std::abort();
    }
    return made;
  }();
  for (auto _ : state) benchmark::DoNotOptimize(setUp->outcome());
  state.SetLabel("4 blocks, each holding the next 300 times: refused");
}

RepeatingBench& allowedBench() {
  static RepeatingBench* made = [] {
    auto* setUp = new RepeatingBench(kAllowedTimes);
    if (setUp->outcome() != writeAllowedText()) {
      std::fprintf(stderr, "resolution bench: %d repeats differ from their reference\n", kAllowedTimes);
      std::abort();
    }
    return setUp;
  }();
  return *made;
}

void resolveAllowedRepeats(benchmark::State& state) {
  RepeatingBench& setUp = allowedBench();
  for (auto _ : state) benchmark::DoNotOptimize(setUp.outcome());
  state.SetLabel("4 blocks, each holding the next 85 times: 29 MiB");
}

void writeAllowedRepeats(benchmark::State& state) {
  allowedBench();
  for (auto _ : state) benchmark::DoNotOptimize(writeAllowedText());
  state.SetLabel("the same text written from its line");
}

BENCHMARK(resolveMessages)->Name("resolveComposition/50messages")->Unit(benchmark::kMillisecond);
BENCHMARK(readAndConcatenateMessages)
    ->Name("resolveComposition/50messages/reference")
    ->Unit(benchmark::kMillisecond);

BENCHMARK(refuseRepeatingBlocks)->Name("resolveComposition/repeats300")->Unit(benchmark::kMillisecond);
BENCHMARK(resolveAllowedRepeats)->Name("resolveComposition/repeats85")->Unit(benchmark::kMillisecond);
BENCHMARK(writeAllowedRepeats)->Name("resolveComposition/repeats85/reference")->Unit(benchmark::kMillisecond);

}  // namespace
