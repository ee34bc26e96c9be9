#!/usr/bin/env bash
# The Windows client started from a console, as a user starts it from cmd: its
# lines reach that console, in UTF-8, though it is a GUI program.
#   windows_console.sh CLIENT.exe WINE-RUN [ITS OPTIONS...]
# It runs in a Wine prefix of its own, which it ends with the client, so that the
# suites running at the same time keep theirs.
set -euo pipefail
client=$1
shift
work=$(mktemp -d)
trap 'WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$(dirname "$client")"

# script(1) gives cmd a terminal, so that the client finds a console, not a pipe.
command=$(printf '%q ' "$@" --wineprefix "$work/prefix" cmd /c "$(basename "$client")")
QT_QPA_PLATFORM=offscreen script -qfc "$command" "$work/console" </dev/null >/dev/null 2>&1 &
running=$!

# What the console shows, without its cursor moves (a move to the right is a space).
shown() {
  sed -e 's/\x1b\[[0-9;]*C/ /g' -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/console" 2>/dev/null | tr -d '\r\n'
}
expected='Konfiguracja została pomyślnie załadowana: '
for _ in $(seq 1 240); do
  if shown | grep -qF "$expected"; then
    kill "$running" 2>/dev/null || true
    echo "windows_console: the console shows \"$expected…\""
    exit 0
  fi
  kill -0 "$running" 2>/dev/null || break
  sleep 0.5
done
kill "$running" 2>/dev/null || true
echo "windows_console: the console never showed \"$expected…\"; it showed:" >&2
shown >&2
echo >&2
exit 1
