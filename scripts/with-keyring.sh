#!/usr/bin/env bash
# Runs a command beside an unlocked GNOME Keyring (the Secret Service) on the current session
# bus; meant to run under dbus-run-session, so the keyring and its data are private to the run.
set -euo pipefail
export XDG_DATA_HOME=${KORVELLA_KEYRING_HOME:-$(mktemp -d)}
eval "$(printf %s test-password | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
"$@"
