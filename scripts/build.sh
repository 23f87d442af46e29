#!/usr/bin/env bash
# Configures and builds everything into build/ (the page is built by CMake as part of the host).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build -j"$(nproc)"
