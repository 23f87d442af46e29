#!/usr/bin/env bash
# Configures and builds everything into build/ (the page is built by CMake as part of the host);
# extra arguments go to the configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-env.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build -j"$(nproc)"
