#!/usr/bin/env bash
# The Node choice of scripts/node-env.sh, with fake node and npm commands on a PATH of their own:
# which versions the page's tools take, the stop with a message, and bringing Node into the
# project's folder with the machine's npm when the machine's Node is too old or missing.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The commands node-env.sh uses, without any node or npm.
mkdir -p "$work/system"
for tool in bash sh sed cp mkdir rm dirname cat chmod; do ln -s "$(command -v "$tool")" "$work/system/$tool"; done

# fakeNode DIR VERSION: a node that gives VERSION for --version.
fakeNode() {
  mkdir -p "$1"
  printf '#!/bin/sh\n[ "$1" = --version ] && echo %s\n' "$2" >"$1/node"
  chmod +x "$1/node"
}
# fakeNpm DIR BODY: an npm that logs its arguments and folder beside itself, then runs BODY.
fakeNpm() {
  mkdir -p "$1"
  printf '#!/bin/sh\necho "$PWD $*" >> "%s/npm.log"\n%s\n' "$1" "$2" >"$1/npm"
  chmod +x "$1/npm"
}

# runCase NAME PATH-DIRS COMMAND: runs COMMAND after sourcing node-env.sh with the node folder of
# the case, on a PATH of the given folders and the system tools; output in $work/NAME.out.
runCase() {
  local name=$1 dirs=$2
  shift 2
  env -i HOME="$work" PATH="$dirs:$work/system" KORVELLA_NODE_HOME="$work/$name/tools" \
    "$work/system/bash" -c 'source "$0/scripts/node-env.sh" && eval "$1"' "$root" "$*" >"$work/$name.out" 2>&1
}

# The versions the tools take: ^20.19, ^22.13, 24 and newer.
(
  source "$root/scripts/node-env.sh"
  for version in v20.19.0 v20.20.2 v22.13.0 v22.23.3 v24.0.0 v26.1.0 v100.0.0; do
    korvella_node_fits "$version" || fail "$version should fit"
  done
  for version in v18.19.0 v20.18.1 v20.9.0 v21.7.3 v22.12.0 v22.0.0 v23.11.0 v16.20.2 "" v "vX.Y.Z" "node: not found"; do
    korvella_node_fits "$version" && fail "'$version' should not fit"
  done
  exit "$failures"
) || failures=$((failures + 1))

# A Node too old, or none: the build step stops with the message.
fakeNode "$work/old" v18.19.0
runCase oldRequired "$work/old" korvella_require_node && fail "Node 18 passed the check"
grep -qx "Korvella: the page's tools need Node 20.19 or newer (22.13 or newer within 22), and this is Node v18.19.0." "$work/oldRequired.out" ||
  fail "no message for Node 18: $(cat "$work/oldRequired.out")"
runCase noneRequired "" korvella_require_node && fail "no Node passed the check"
grep -q "(22.13 or newer within 22), and no Node is on PATH.$" "$work/noneRequired.out" || fail "no message without Node: $(cat "$work/noneRequired.out")"

# A Node that fits: nothing is installed.
fakeNode "$work/fits" v22.13.0
fakeNpm "$work/fits" "exit 1"
runCase fits "$work/fits" korvella_ensure_node || fail "a fitting Node was refused: $(cat "$work/fits.out")"
[[ ! -e $work/fits/npm.log ]] || fail "npm ran beside a fitting Node"

# Node 18 with the machine's npm: Node and npm come from the registry into the project's folder and
# come first on PATH.
fakeNpm "$work/old" "mkdir -p node_modules/.bin && printf '#!/bin/sh\necho v22.23.3\n' > node_modules/.bin/node && chmod +x node_modules/.bin/node"
runCase brought "$work/old" 'korvella_ensure_node && node --version' || fail "bringing Node failed: $(cat "$work/brought.out")"
grep -q "^installing Node 22.23.3 and npm from the npm registry" "$work/brought.out" || fail "no word of the install: $(cat "$work/brought.out")"
[[ $(tail -n1 "$work/brought.out") == v22.23.3 ]] || fail "the brought Node is not first on PATH: $(cat "$work/brought.out")"
[[ $(cat "$work/old/npm.log") == "$work/brought/tools ci --no-audit --no-fund --loglevel=error" ]] ||
  fail "npm ran as: $(cat "$work/old/npm.log")"
cmp -s "$root/scripts/node/package-lock.json" "$work/brought/tools/package-lock.json" || fail "the lock file was not copied"
# A later run finds it there and installs nothing.
rm "$work/old/npm.log"
runCase brought "$work/old" korvella_ensure_node || fail "the brought Node was not found again"
[[ ! -e $work/old/npm.log ]] || fail "npm ran again"

# No npm at all, or an npm that fails: a stop with a message, nothing half-installed on PATH.
fakeNode "$work/oldOnly" v18.19.0
runCase noNpm "$work/oldOnly" korvella_ensure_node && fail "no npm passed"
grep -q "there is no npm to fetch one with" "$work/noNpm.out" || fail "no message without npm: $(cat "$work/noNpm.out")"
fakeNode "$work/offline" v18.19.0
fakeNpm "$work/offline" "echo 'npm error network' >&2; exit 1"
runCase offline "$work/offline" korvella_ensure_node && fail "a failed npm passed"
grep -q "installing Node from the npm registry failed" "$work/offline.out" || fail "no message for a failed npm: $(cat "$work/offline.out")"
# A binary that does not run here (another processor): named as such.
fakeNode "$work/foreign" v18.19.0
fakeNpm "$work/foreign" "mkdir -p node_modules/.bin && printf '#!/bin/sh\nexit 126\n' > node_modules/.bin/node && chmod +x node_modules/.bin/node"
runCase foreign "$work/foreign" korvella_ensure_node && fail "a Node that does not run passed"
grep -q "does not run here" "$work/foreign.out" || fail "no message for a foreign binary: $(cat "$work/foreign.out")"

if ((failures)); then
  echo "node-env: $failures failed" >&2
  exit 1
fi
echo "node-env: all cases passed"
