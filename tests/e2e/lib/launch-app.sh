#!/bin/sh
# What WebKitWebDriver starts: the application, with the environment of one test (its HOME and
# XDG folders) read from the file named by the first argument. Writes its pid beside that file,
# so the test can wait for the application to end.
set -a
. "$1"
set +a
shift
echo $$ > "$KORVELLA_E2E_PID_FILE"
exec "$KORVELLA_APP" "$@"
