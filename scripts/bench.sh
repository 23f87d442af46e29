#!/usr/bin/env bash
# Builds the benchmarks with optimisation into build-bench/ and runs them; each figure is printed
# beside its reference from the same run. Extra arguments go to the benchmark executable
# (e.g. --benchmark_filter=chunkText). Then the start-up benchmark: the optimised application of
# build-release/ (built here when stale, as scripts/run.sh builds it) against the floor of a bare
# GTK/WebKitGTK window, both started directly under Xvfb through tests/e2e/run.sh;
# KORVELLA_BENCH_STARTUP=0 leaves it out, KORVELLA_BENCH_RUNS sets its rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-env.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKORVELLA_BUILD_APP=OFF -DKORVELLA_BUILD_TESTS=OFF \
  -DKORVELLA_BUILD_BENCH=ON >/dev/null
cmake --build build-bench -j4 --target korvella_bench
./build-bench/bench/korvella_bench "$@"

if [[ ${KORVELLA_BENCH_STARTUP:-1} != 0 ]]; then
  echo "== Start-up"
  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DKORVELLA_BUILD_TESTS=OFF -DKORVELLA_BUILD_BENCH=OFF >/dev/null
  cmake --build build-release -j4 --target korvella
  KORVELLA_APP=$PWD/build-release/src/korvella KORVELLA_E2E_NODE=node tests/e2e/run.sh tests/e2e/bench/startup.js
fi
