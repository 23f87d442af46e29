#!/usr/bin/env bash
# Installs what building and testing need on Debian 12: the Debian packages (only when one is
# missing; through sudo unless run as root), Node from the npm registry into .tools/node when the
# machine's is too old for the page's tools (scripts/node-env.sh), and the page's npm packages
# (from package-lock.json).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-env.sh

packages=(
  build-essential cmake pkg-config git nodejs npm clang-format
  libwebkit2gtk-4.1-dev libsecret-1-dev libcurl4-openssl-dev libsqlite3-dev libyaml-cpp-dev
  nlohmann-json3-dev libasio-dev libicu-dev libssl-dev libbrotli-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  webkit2gtk-driver xvfb xauth dbus dbus-x11 gnome-keyring sqlite3 libsecret-tools
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node and npm may come from outside Debian's packages (or from .tools/node); then keep them.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi
if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  sudo=""
  [[ $(id -u) == 0 ]] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Debian 12's own Node is 18: too old for the page's tools.
korvella_ensure_node

for dir in ui tests/e2e; do
  if [[ -f $dir/package-lock.json ]]; then
    # Skip the install when node_modules already matches the lock file.
    if [[ ! -f $dir/node_modules/.package-lock.json || $dir/package-lock.json -nt $dir/node_modules/.package-lock.json ]]; then
      (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    fi
  fi
done
