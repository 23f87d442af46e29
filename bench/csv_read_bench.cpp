// readCsvFile of a table of 100,000 rows, against reading the same file's bytes without parsing.

#include "core/files/csv_file.hpp"
#include "core/files/file_io.hpp"
#include "tests/core/support/temp_folder.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// A data folder in a temporary home, holding csvs/rows.csv; removed at exit.
struct CsvBenchFolder {
  // home must be declared before folder, since members are built in declaration order and folder
  // takes its path from it; on destruction home then goes last.
  CsvBenchFolder() : folder(home.path()) {
    folder.ensureDirectories();
    std::vector<korvella::CsvRecord> rows;
    for (int i = 0; i < 100000; ++i) {
      std::string n = std::to_string(i);
      // Row 7 holds "7", "name 7" and so on. The comma in the note and the quotes around hi need
      // quoting and escaping in CSV, so the parser meets more than plain fields.
      rows.push_back({n, "name " + n, "a note, with a comma", "said \"hi\"", "2025-03-01T00:00:00.000Z"});
    }
    path = korvella::writeCsvFile(folder, "rows", {"id", "name", "note", "quote", "created"}, rows);
  }

  korvella::test::TempFolder home;
  korvella::DataFolder folder;
  fs::path path;
};

CsvBenchFolder& benchFolder() {
  static CsvBenchFolder folder;
  return folder;
}

void readCsv(benchmark::State& state) {
  // Fetched before the loop, so the first call's writing of 100,000 rows stays out of the time.
  auto& bench = benchFolder();
  for (auto _ : state) benchmark::DoNotOptimize(korvella::readCsvFile(bench.folder, bench.path));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(bench.path)));
}

void readBytes(benchmark::State& state) {
  auto& bench = benchFolder();
  for (auto _ : state) benchmark::DoNotOptimize(korvella::files::readBinaryFile(bench.path));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(bench.path)));
  state.SetLabel("read the same bytes");
}

BENCHMARK(readCsv)->Name("readCsvFile/100000rows")->Unit(benchmark::kMillisecond);
// The name must stay the figure's name plus /reference, which FigureReporter looks up to print the
// ratio.
BENCHMARK(readBytes)->Name("readCsvFile/100000rows/reference")->Unit(benchmark::kMillisecond);

}  // namespace
