#!/usr/bin/env bash
# Builds the benchmarks with optimisation into build-bench/ and runs them; each figure is printed
# beside its reference from the same run. Extra arguments go to the benchmark executable
# (e.g. --benchmark_filter=chunkText). Then the start-up benchmark: the application of build/
# (built here when stale) against the floor of a bare GTK/WebKitGTK window, under Xvfb through
# tests/e2e/run.sh; KORVELLA_BENCH_STARTUP=0 leaves it out, KORVELLA_BENCH_RUNS sets its runs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-env.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKORVELLA_BUILD_APP=OFF -DKORVELLA_BUILD_TESTS=OFF \
  -DKORVELLA_BUILD_BENCH=ON >/dev/null
cmake --build build-bench -j4 --target korvella_bench
./build-bench/bench/korvella_bench "$@"

if [[ ${KORVELLA_BENCH_STARTUP:-1} != 0 ]]; then
  echo "== Start-up"
  [[ -f build/CMakeCache.txt ]] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j4 --target korvella
  KORVELLA_E2E_NODE=node tests/e2e/run.sh tests/e2e/bench/startup.js
fi
