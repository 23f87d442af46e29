#!/usr/bin/env bash
# Builds the benchmarks with optimisation into build-bench/ and runs them; each figure is printed
# beside its reference from the same run. Extra arguments go to the benchmark executable
# (e.g. --benchmark_filter=chunkText).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKORVELLA_BUILD_APP=OFF -DKORVELLA_BUILD_TESTS=OFF \
  -DKORVELLA_BUILD_BENCH=ON >/dev/null
cmake --build build-bench -j4 --target korvella_bench
./build-bench/bench/korvella_bench "$@"
