#!/usr/bin/env bash
# Inside the run's private session bus, beside the unlocked keyring: starts WebKitWebDriver on a
# free localhost port and runs the tests with node's test runner, one file after another.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
port=$(node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); });')
WebKitWebDriver --port="$port" >"$KORVELLA_E2E_ARTIFACTS/webdriver.log" 2>&1 &
driver=$!
trap 'kill "$driver" 2>/dev/null; wait "$driver" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  node -e "require('net').connect($port, '127.0.0.1').on('connect', () => process.exit(0)).on('error', () => process.exit(1))" && break
  sleep 0.1
done
export KORVELLA_WEBDRIVER_URL="http://127.0.0.1:$port"
cd "$here"
${KORVELLA_E2E_NODE:-node --test --test-concurrency=1} "$@"
