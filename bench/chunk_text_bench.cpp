// chunkText of a 1 MB document, against one plain pass over the same text (copying it and
// counting its UTF-16 length), which is the least any chunker must do.

#include "core/text/chunk_text.hpp"
#include "core/util/js_text.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const std::string& megabyteText() {
  static const std::string text = [] {
    std::string out;
    const char* paragraph =
        "The quick brown fox jumps over the lazy dog. Does it? It does!\n"
        "A second line with caf\xC3\xA9 and \xF0\x9F\x98\x80 in it, somewhat longer than the first one.\n\n";
    while (out.size() < (1u << 20)) out += paragraph;
    return out;
  }();
  return text;
}

void chunkMegabyte(benchmark::State& state) {
  const std::string& text = megabyteText();
  for (auto _ : state) benchmark::DoNotOptimize(korvella::chunkText(text, 1000));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void copyAndCountMegabyte(benchmark::State& state) {
  const std::string& text = megabyteText();
  for (auto _ : state) {
    std::string copy = text;
    benchmark::DoNotOptimize(korvella::utf16Length(copy));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetLabel("copy and count UTF-16");
}

BENCHMARK(chunkMegabyte)->Name("chunkText/1MB")->Unit(benchmark::kMillisecond);
BENCHMARK(copyAndCountMegabyte)->Name("chunkText/1MB/reference")->Unit(benchmark::kMillisecond);

}  // namespace
