#!/bin/sh
# Runs a test program with a private Secret Service: a fresh HOME, a session bus of
# its own (dbus-run-session) and gnome-keyring-daemon unlocked with a throw-away
# password. Without those tools the program runs as it is and its Secret Service
# tests report themselves skipped.
set -u
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
unset XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS
if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
  exec "$@"
fi
export NIMBARA_TEST_SECRET_SERVICE=1
exec dbus-run-session -- sh -c '
  printf "%s" "throw-away-$$" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1
  exec "$@"' sh "$@"
