#!/usr/bin/env bash
# Runs the end-to-end tests: the real application under Xvfb, driven through WebKitWebDriver,
# with a temporary HOME and a private, unlocked Secret Service on a private session bus.
# Every process started here ends with the run; the whole run is bounded in time.
#
#   tests/e2e/run.sh [test files...]     (default: tests/e2e/tests/*.test.js)
#
# KORVELLA_APP names the executable (default build/src/korvella); KORVELLA_E2E_ARTIFACTS the
# folder that keeps screenshots (default build/e2e-artifacts); KORVELLA_E2E_TIMEOUT the limit of
# the whole run in seconds (default 1500); KORVELLA_E2E_NODE the command that runs the files
# (default node --test; the start-up benchmark runs as plain node).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/scripts/node-env.sh"
export KORVELLA_APP=${KORVELLA_APP:-$root/build/src/korvella}
export KORVELLA_E2E_ARTIFACTS=${KORVELLA_E2E_ARTIFACTS:-$root/build/e2e-artifacts}

if [[ ! -x $KORVELLA_APP ]]; then
  echo "e2e: $KORVELLA_APP is missing; build first (scripts/build.sh)" >&2
  exit 1
fi
if [[ ! -d $here/node_modules/selenium-webdriver ]]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi

work=$(mktemp -d /tmp/korvella-e2e.XXXXXX)
xvfb_pid=""
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display itself and writes its number to the file.
mkdir -p "$work/fb"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -fbdir "$work/fb" 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
if [[ ! -s $work/display ]]; then
  echo "e2e: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
# Element screenshots are black with the DMA-BUF renderer under Xvfb.
export WEBKIT_DISABLE_DMABUF_RENDERER=1
# GTK would start an accessibility bus that outlives the run.
export NO_AT_BRIDGE=1
export KORVELLA_E2E_WORK=$work KORVELLA_E2E_SCREEN="$work/fb/Xvfb_screen0"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
export KORVELLA_KEYRING_HOME=$work/keyring
mkdir -p "$HOME" "$KORVELLA_KEYRING_HOME" "$KORVELLA_E2E_ARTIFACTS"

if (($# == 0)); then set -- "$here"/tests/*.test.js; fi
tests=()
for file in "$@"; do tests+=("$(realpath "$file")"); done
status=0
timeout --kill-after=10 "${KORVELLA_E2E_TIMEOUT:-1500}" \
  dbus-run-session -- "$root/scripts/with-keyring.sh" "$here/lib/session.sh" "${tests[@]}" 2> >(grep -v "Failed to set fd limit" >&2) || status=$?
if ((status == 124)); then echo "e2e: the run took longer than ${KORVELLA_E2E_TIMEOUT:-1500} s" >&2; fi
exit "$status"
