#!/usr/bin/env bash
# Runs a command inside a private D-Bus session that has its own unlocked
# gnome-keyring, with HOME and the XDG folders in a temporary folder, so the
# user's own keyring and settings are never touched.
set -euo pipefail

sandbox=$(mktemp -d "${TMPDIR:-/tmp}/varn-test.XXXXXX")
cleanup() { rm -rf "$sandbox"; }
trap cleanup EXIT

export HOME="$sandbox/home"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$sandbox/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK

exec dbus-run-session -- bash -c '
  set -e
  eval "$(printf %s varn-test | gnome-keyring-daemon --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL
  "$@"
  status=$?
  exit $status
' varn-keyring "$@"
