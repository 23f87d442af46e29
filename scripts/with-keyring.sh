#!/usr/bin/env bash
# Runs a command beside an unlocked GNOME Keyring (the Secret Service) on the current session
# bus; meant to run under dbus-run-session, so the keyring and its data are private to the run.
set -euo pipefail
export XDG_DATA_HOME=${KORVELLA_KEYRING_HOME:-$(mktemp -d)}
eval "$(printf %s test-password | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
# The daemon leaves the process tree and can outlive the bus: end it (and a daemon that D-Bus
# activation may have started for the Secret Service name) when the command ends.
ownerPid() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID "string:$1" 2>/dev/null | awk '/uint32/ {print $2}' || true
}
stopKeyring() {
  local pid
  for pid in $(ownerPid org.gnome.keyring) $(ownerPid org.freedesktop.secrets); do kill "$pid" 2>/dev/null || true; done
}
trap stopKeyring EXIT
"$@"
