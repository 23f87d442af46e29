// The watcher's drain of a burst: 5,000 block files edited at once, one event each, handled by
// the live watch (no debounce delay) until every row holds its file's new text, against syncAll
// reading the same 5,000 edited files and updating the same rows in one transaction.

#include "core/app/init_db.hpp"
#include "core/context/core_context.hpp"
#include "core/context/credential_store.hpp"
#include "core/context/event_sink.hpp"
#include "core/files/block_file.hpp"
#include "core/storage/database.hpp"
#include "core/sync/live_watch.hpp"
#include "core/sync/startup_sync.hpp"
#include "tests/core/support/temp_folder.hpp"

#include <benchmark/benchmark.h>

#include <asio/io_context.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace korvella;

constexpr int kEdits = 5000;

class QuietEvents : public EventSink {
 public:
  // The comparison adds 1 for an event of any name but kConsole, and 0 for that one.
  void emit(const std::string& name, const Json&) override { reloads += name != events::kConsole; }
  int reloads = 0;
};

class NoCredentials : public CredentialStore {
 public:
  // Completes inside the call with no value, so a lookup leaves nothing pending on the loop.
  void get(const std::string&, Completion<OptionalText> done) override { done({}, std::nullopt); }
  void set(const std::string&, const OptionalText&, VoidCompletion done) override { done({}); }
};

struct DrainBench {
  DrainBench() : core(loop, CoreConfig{home / "home", home / "config"}, events, credentials) {
    fs::create_directories(home / "home");
    // Must come before the first core.db(), which throws while no database is set.
    initDb(core);
    core.dataFolder().ensureDirectories();
    // Round 0 is written and synced here so that the rows exist beforehand and the measured rounds
    // update them rather than insert them.
    edit(0);
    syncAll(core.db(), core.dataFolder());
  }
  // Every block file takes the text of round `round`; gives the events the watcher would send.
  std::vector<WatchEvent> edit(int round) {
    std::vector<WatchEvent> burst;
    for (int i = 0; i < kEdits; ++i) {
      std::string name = "block" + std::to_string(i);
      std::string text = "Round " + std::to_string(round) + " of block " + std::to_string(i) +
                         ": answer about {{topic}} in a {{tone}} voice.";
      // The timestamps are the same in every round, so only the text tells one round from another.
      fs::path path = writeBlockFile(core.dataFolder(), name,
                                     {text, "2025-03-01T00:00:00.000Z", "2025-03-02T00:00:00.000Z"});
      burst.push_back({"modify", {path.string()}});
    }
    return burst;
  }
  void expectRound(int round) {
    // The space before the percent sign ends the number: round 1 looks for "Round 1 %", which does
    // not match "Round 10 of block 3".
    Json rows = core.db().select("SELECT COUNT(*) AS n FROM block WHERE content LIKE $1",
                                 Json::array({"Round " + std::to_string(round) + " %"}));
    // All 5,000 rows must carry the new text; a run that skipped even one edit aborts instead of
    // reporting a time.
    if (rows[0]["n"] != kEdits) std::abort();
  }

  // The order of these members matters: core keeps references to loop, events and credentials, so
  // they are declared before it and outlive it.
  test::TempFolder home;
  asio::io_context loop;
  QuietEvents events;
  NoCredentials credentials;
  CoreContext core;
};

DrainBench& bench() {
  // One folder and database, built at the first call, serve both benchmarks.
  static DrainBench* made = new DrainBench;
  return *made;
}

void drainBurst(benchmark::State& state) {
  DrainBench& drain = bench();
  LiveWatch watch(drain.core, std::chrono::milliseconds(0));
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Writing the files is not timed; the clock starts with the events already in hand.
    std::vector<WatchEvent> burst = drain.edit(++round);
    state.ResumeTiming();
    for (const WatchEvent& event : burst) watch.handleWatchEvent(event);
    // run() leaves the loop stopped when it finds no more work, and a stopped loop's next run()
    // would return at once without handling anything.
    drain.loop.restart();
    // Returns only when the loop has no work left, so the measured time includes the handling that
    // the events put on it.
    drain.loop.run();
    state.PauseTiming();
    drain.expectRound(round);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEdits);
}

void syncBurst(benchmark::State& state) {
  DrainBench& drain = bench();
  int round = 100;
  for (auto _ : state) {
    state.PauseTiming();
    // The returned events are dropped, because syncAll finds the edits by going through the folder
    // itself.
    drain.edit(++round);
    state.ResumeTiming();
    syncAll(drain.core.db(), drain.core.dataFolder());
    state.PauseTiming();
    drain.expectRound(round);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEdits);
  state.SetLabel("syncAll over the same edited files");
}

BENCHMARK(drainBurst)->Name("watcherDrain/5000edits")->Unit(benchmark::kMillisecond);
BENCHMARK(syncBurst)->Name("watcherDrain/5000edits/reference")->Unit(benchmark::kMillisecond);

}  // namespace
