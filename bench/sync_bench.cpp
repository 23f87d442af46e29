// Block files and start-up reconciliation.
//
// - writeBlockFile of 10,000 block files against the floor of a safe write of the same bytes (a
//   temporary file, fsync, rename into place); readBlockFile against reading the same bytes raw
//   (open, read, close: no parsing).
// - syncAll of a data folder of 1,000 blocks and 100 compositions (5 messages, 2 variables each)
//   into an empty database, against reading the same files' bytes and inserting the same rows in
//   one transaction.

#include "core/files/block_file.hpp"
#include "core/files/composition_file.hpp"
#include "core/files/file_io.hpp"
#include "core/storage/database.hpp"
#include "core/storage/identifiers.hpp"
#include "core/storage/migrations.hpp"
#include "core/storage/queries.hpp"
#include "core/sync/startup_sync.hpp"
#include "tests/core/support/temp_folder.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kBlockFiles = 10000;
constexpr int kSyncBlocks = 1000;
constexpr int kSyncCompositions = 100;

// The files, the reference's own file bytes and the rows inserted by the reference all take their
// text from here, so a change keeps both sides of each comparison equal.
std::string blockBody(int i) {
  return "Block number " + std::to_string(i) + ": a paragraph of reusable text, as users keep them.";
}

// The two timestamps are spelt out again in writeBlockBytesSafely and readAndInsertRaw; change
// them together, or the references no longer handle the same data.
korvella::BlockFileData blockData(int i) {
  return {blockBody(i), "2025-03-01T00:00:00.000Z", "2025-03-02T00:00:00.000Z"};
}

// A data folder in a temporary home, removed at exit.
struct BenchFolder {
  BenchFolder() : folder(home.path()) { folder.ensureDirectories(); }
  // Declared before folder because members are built in declaration order and folder's constructor
  // takes home.path().
  korvella::test::TempFolder home;
  korvella::DataFolder folder;
};

// The least a write that never leaves a torn file does: the bytes to a temporary file, fsync,
// rename over the old file.
void writeSafely(const fs::path& staging, const fs::path& path, const std::string& bytes) {
  // Every call reuses the same staging path, so O_TRUNC is needed: without it, a short text
  // written over a longer leftover would keep the old tail.
  int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A short write counts as a failure too, since the floor must cover the whole text.
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // on a file with missing content.
  if (::fsync(fd) != 0) std::abort();
  ::close(fd);
  // rename replaces the old file in one step, but only within one file system, so staging and path
  // must share one.
  if (::rename(staging.c_str(), path.c_str()) != 0) std::abort();
}

std::string readRaw(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  std::string bytes;
  char buffer[4096];
  // read may give fewer bytes than asked, so exactly n are appended each time. A block file is far
  // below 4096 bytes, so it normally takes two reads: one with the text and one that gives 0 and
  // ends the loop.
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return bytes;
}

// The block folder of the read benchmarks, written once.
BenchFolder& blockFolder() {
  // The lambda runs at the first call only. Both read benchmarks call this function before their
  // timing loop, so the 10,000 writes are never part of a measured pass.
  static BenchFolder* bench = [] {
    auto* made = new BenchFolder;
    for (int i = 0; i < kBlockFiles; ++i)
      korvella::writeBlockFile(made->folder, "b" + std::to_string(i), blockData(i));
    return made;
  }();
  return *bench;
}

void writeBlockFiles(benchmark::State& state) {
  BenchFolder bench;
  for (auto _ : state) {
    // The names repeat in every iteration, so the first pass creates the files and later passes
    // replace them.
    for (int i = 0; i < kBlockFiles; ++i)
      korvella::writeBlockFile(bench.folder, "b" + std::to_string(i), blockData(i));
  }
  // Counts files rather than passes: 3 iterations report 30,000 items, which makes the rate one
  // per file.
  state.SetItemsProcessed(state.iterations() * kBlockFiles);
}

void writeBlockBytesSafely(benchmark::State& state) {
  BenchFolder bench;
  fs::path dir = bench.folder.getResourceDir(korvella::ResourceKind::Block);
  // writeSafely creates a file but no folder, so the staging folder must exist before the first
  // open.
  fs::create_directories(bench.folder.tempDir());
  fs::path staging = bench.folder.tempDir() / "floor.tmp";
  // The texts are built ahead of the loop so that the floor holds file work and path building, not
  // the formatting of bodies.
  std::vector<std::string> texts;
  for (int i = 0; i < kBlockFiles; ++i) {
    // This front matter is written by hand and has to follow the format of writeBlockFile, or the
    // two benchmarks stop writing the same bytes.
    texts.push_back("---\ncreated: '2025-03-01T00:00:00.000Z'\nupdated: '2025-03-02T00:00:00.000Z'\n---\n" +
                    blockBody(i) + "\n");
  }
  for (auto _ : state) {
    for (int i = 0; i < kBlockFiles; ++i)
      writeSafely(staging, dir / ("b" + std::to_string(i) + ".md"), texts[i]);
  }
  state.SetItemsProcessed(state.iterations() * kBlockFiles);
  state.SetLabel("temporary file, fsync and rename of the same bytes");
}

void readBlockFiles(benchmark::State& state) {
  fs::path dir = blockFolder().folder.getResourceDir(korvella::ResourceKind::Block);
  for (auto _ : state) {
    for (int i = 0; i < kBlockFiles; ++i) {
      // The parsed result is otherwise unused; DoNotOptimize keeps the compiler from dropping the
      // work that makes it.
      benchmark::DoNotOptimize(korvella::readBlockFile(dir / ("b" + std::to_string(i) + ".md")));
    }
  }
  state.SetItemsProcessed(state.iterations() * kBlockFiles);
}

void readBlockBytesRaw(benchmark::State& state) {
  fs::path dir = blockFolder().folder.getResourceDir(korvella::ResourceKind::Block);
  for (auto _ : state) {
    for (int i = 0; i < kBlockFiles; ++i)
      benchmark::DoNotOptimize(readRaw(dir / ("b" + std::to_string(i) + ".md")));
  }
  state.SetItemsProcessed(state.iterations() * kBlockFiles);
  state.SetLabel("read the same bytes raw");
}

// Serves both the composition files and the reference's message rows, so the two hold the same
// five messages for a given i.
std::vector<korvella::ParsedMessage> compositionMessages(int i) {
  std::vector<korvella::ParsedMessage> messages;
  for (int m = 0; m < 5; ++m) {
    std::string text =
        "Message " + std::to_string(m) + " of composition " + std::to_string(i) + " with [[topic]].";
    // Odd positions are the assistant's: m = 0 to 4 gives user, assistant, user, assistant, user.
    messages.push_back(
        {m % 2 ? "assistant" : "user", korvella::Json::array({{{"type", "text"}, {"text", text}}})});
  }
  return messages;
}

// The reconciliation's data folder and an empty, migrated database beside it.
struct SyncBench {
  // bench is declared before database, so the temporary home exists when the database file is
  // opened in it, and the database is released before the folder goes.
  SyncBench() : database(korvella::Database::open(bench.home / "korvella.db")) {
    korvella::applyMigrations(*database);
    for (int i = 0; i < kSyncBlocks; ++i)
      korvella::writeBlockFile(bench.folder, "b" + std::to_string(i), blockData(i));
    for (int i = 0; i < kSyncCompositions; ++i) {
      korvella::CompositionSettings settings;
      settings.model = "openai/gpt-4o-mini";
      // The same two variables are inserted by hand in readAndInsertRaw; keep the pairs alike.
      settings.variables = {{"topic", "cats"}, {"tone", "dry"}};
      settings.created = "2025-03-01T00:00:00.000Z";
      settings.updated = "2025-03-02T00:00:00.000Z";
      korvella::writeCompositionFile(bench.folder, "c" + std::to_string(i), settings, compositionMessages(i));
    }
  }
  // Clears the rows but leaves the files, so the next iteration again imports the whole folder
  // instead of finding it already in the database.
  void empty() {
    database->execute("DELETE FROM block");
    database->execute("DELETE FROM composition");
  }
  BenchFolder bench;
  std::unique_ptr<korvella::Database> database;
};

void syncFolder(benchmark::State& state) {
  SyncBench sync;
  for (auto _ : state) {
    benchmark::DoNotOptimize(korvella::syncAll(*sync.database, sync.bench.folder));
    // Emptying the tables is preparation for the next pass and stays out of the measured time.
    state.PauseTiming();
    sync.empty();
    state.ResumeTiming();
  }
}

void readAndInsertRaw(benchmark::State& state) {
  using namespace korvella;
  SyncBench sync;
  Database& db = *sync.database;
  fs::path blocks = sync.bench.folder.getResourceDir(ResourceKind::Block);
  fs::path compositions = sync.bench.folder.getResourceDir(ResourceKind::Composition);
  for (auto _ : state) {
    // One transaction spans all the inserts; without it each statement would commit on its own and
    // the floor would mostly measure commits.
    db.execute("BEGIN");
    for (int i = 0; i < kSyncBlocks; ++i) {
      // The bytes are read and thrown away. The row's text comes from blockBody instead, which
      // keeps parsing out of the floor.
      benchmark::DoNotOptimize(readRaw(blocks / ("b" + std::to_string(i) + ".md")));
      insertBlock(db, uuid(), "b" + std::to_string(i), blockBody(i), "2025-03-01T00:00:00.000Z",
                  "2025-03-02T00:00:00.000Z");
    }
    for (int i = 0; i < kSyncCompositions; ++i) {
      benchmark::DoNotOptimize(readRaw(compositions / ("c" + std::to_string(i) + ".md")));
      // Kept in a variable because the message and variable rows below refer to their composition
      // by this id.
      std::string id = uuid();
      insertComposition(db, id, "c" + std::to_string(i), {"openai/gpt-4o-mini"}, "2025-03-01T00:00:00.000Z",
                        "2025-03-02T00:00:00.000Z");
      auto messages = compositionMessages(i);
      for (std::size_t m = 0; m < messages.size(); ++m) {
        // m is stored as the message's position, 0 to 4, in the order compositionMessages gives.
        insertCompositionMessage(db, uuid(), id, static_cast<std::int64_t>(m), messages[m].role,
                                 stringifyJs(messages[m].content));
      }
      insertVariable(db, uuid(), id, "topic", "cats");
      insertVariable(db, uuid(), id, "tone", "dry");
    }
    // The commit is inside the measured time, as it is part of the cost of storing the rows; only
    // the clean-up after it is excluded.
    db.execute("COMMIT");
    state.PauseTiming();
    sync.empty();
    state.ResumeTiming();
  }
  state.SetLabel("read the same files, insert the same rows in one transaction");
}

// Each benchmark is followed by its floor under the same name plus "/reference"; keep that pairing
// when renaming one.
BENCHMARK(writeBlockFiles)->Name("writeBlockFile/10000")->Unit(benchmark::kMillisecond);
BENCHMARK(writeBlockBytesSafely)->Name("writeBlockFile/10000/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(readBlockFiles)->Name("readBlockFile/10000")->Unit(benchmark::kMillisecond);
BENCHMARK(readBlockBytesRaw)->Name("readBlockFile/10000/reference")->Unit(benchmark::kMillisecond);
BENCHMARK(syncFolder)->Name("syncAll/1000blocks+100compositions")->Unit(benchmark::kMillisecond);
BENCHMARK(readAndInsertRaw)
    ->Name("syncAll/1000blocks+100compositions/reference")
    ->Unit(benchmark::kMillisecond);

}  // namespace
