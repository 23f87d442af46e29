#!/usr/bin/env bash
# The core's folders include one another in one direction only (the order of core/README.md):
# fails naming each pair of folders of core/ that include each other, with one include each way.
set -euo pipefail
cd "$(dirname "$0")/../../core"
# "from to" for every include of another folder of the core.
edges=$(grep -roE --include='*.cpp' --include='*.hpp' '^#include "core/[a-z_]+/' . |
  sed -E 's#^\./([a-z_]+)/.*:\#include "core/([a-z_]+)/$#\1 \2#' | awk '$1 != $2' | sort -u)
failures=0
while read -r from to; do
  [[ "$from" < "$to" ]] || continue
  if grep -qx "$to $from" <<<"$edges"; then
    echo "FAIL: core/$from and core/$to include each other:" >&2
    grep -rlE --include='*.cpp' --include='*.hpp' "^#include \"core/$to/" "$from" | sed 's/^/  /' >&2
    grep -rlE --include='*.cpp' --include='*.hpp' "^#include \"core/$from/" "$to" | sed 's/^/  /' >&2
    failures=$((failures + 1))
  fi
done <<<"$edges"
[[ -n "$edges" ]] || { echo "FAIL: no includes found" >&2; exit 1; }
exit $((failures > 0))
