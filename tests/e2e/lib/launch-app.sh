#!/bin/sh
# What WebKitWebDriver starts: the application, with the environment of one test (its HOME and
# XDG folders) read from the file named by the first argument. Writes its pid and the time of
# the launch (ns since the epoch) beside that file, so a test can wait for the application to end
# and the start-up benchmark can time it.
set -a
. "$1"
set +a
shift
echo "$$ $(date +%s%N)" > "$KORVELLA_E2E_PID_FILE"
exec "$KORVELLA_APP" "$@"
