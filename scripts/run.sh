#!/usr/bin/env bash
# Installs what is missing, builds the application alone, optimised, into build-release/ (the
# tests and benchmarks are the test command's), and starts it. Arguments go to the application.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "== Checking what building needs (Debian packages, Node, the page's npm packages)"
scripts/deps.sh
source scripts/node-env.sh
echo "== Building Korvella (Release, the application only) into build-release/"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DKORVELLA_BUILD_TESTS=OFF -DKORVELLA_BUILD_BENCH=OFF \
  "${launcher[@]}" >/dev/null
cmake --build build-release -j"$(nproc)" --target korvella
echo "== Starting Korvella (build-release/src/korvella); data in ~/.korvella"
exec build-release/src/korvella "$@"
