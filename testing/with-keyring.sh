#!/bin/sh
# Runs a command against a fresh gnome-keyring on a private session bus, so that tests
# never reach the developer's own keyring: a temporary HOME, XDG_DATA_HOME and
# XDG_RUNTIME_DIR, no display, and a login keyring created and unlocked with a test
# password given on standard input. Sets CF_KEYRING_TESTS=1 for the command.
set -eu
root=$(mktemp -d "${TMPDIR:-/tmp}/cf-keyring.XXXXXX")
trap 'rm -rf "$root"' EXIT INT TERM
export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/home/.config"
export XDG_RUNTIME_DIR="$root/run" CF_KEYRING_TESTS=1
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
status=0
dbus-run-session -- sh -c 'printf cf | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "$@"' \
    sh "$@" || status=$?
exit "$status"
