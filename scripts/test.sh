#!/usr/bin/env bash
# Installs what is missing, builds every target into build/ with warnings as errors, and runs
# every test: the C++ tests (against a real Secret Service on a private session bus), the page's
# tests and the end-to-end run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
source scripts/node-env.sh
echo "== Build (build/, every target, warnings as errors)"
scripts/build.sh -DKORVELLA_WARNINGS_AS_ERRORS=ON

echo "== C++ format"
git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run -Werror

echo "== C++ tests"
dbus-run-session -- scripts/with-keyring.sh ctest --test-dir build --output-on-failure -j"$(nproc)"

if [[ -f ui/package.json ]]; then
  echo "== Page tests"
  (cd ui && npm test --silent)
fi

if [[ -x tests/e2e/run.sh ]]; then
  echo "== End-to-end tests"
  tests/e2e/run.sh
fi
