#!/usr/bin/env bash
# The Windows installer tried as a user would, under Wine: a silent install, an upgrade over
# a changed assets\config.json, then the installed client started on an X display against the
# (Linux) demo backend on 127.0.0.1. It must print its configuration line with \n line ends,
# show the login form, log jan in and show "Scalping EURUSD", keep the login in Wine's
# Credential Manager and log in by itself at the next start, hand a second start over to the
# running client (which exits 0), and write its log under %APPDATA%\VARN\varn-client\.
#   scripts/windows/smoke.sh WINDOWS-BUILD LINUX-BUILD
# WINDOWS-BUILD holds varn-client-*-win64.exe (scripts/windows/package.sh); LINUX-BUILD the
# demo backend. VARN_SMOKE_DISPLAY=N uses the X server :N (else a private Xvfb is started);
# VARN_SMOKE_KEEP=DIR keeps the screenshots and outputs there.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
winbuild=$(cd "$1" && pwd)
linbuild=$(cd "$2" && pwd)
installer=$(ls "$winbuild"/varn-client-*-win64.exe | head -n 1)
backend_bin="$linbuild/demo_backend/varn-demo-backend"
[ -x "$backend_bin" ] || { echo "smoke: no demo backend in $linbuild" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/varn-win-smoke.XXXXXX")
pids=()
xvfb_pid=
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  WINEPREFIX="$work/prefix" wineserver --kill 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  if [ -n "${VARN_SMOKE_KEEP:-}" ]; then
    mkdir -p "$VARN_SMOKE_KEEP"
    cp "$work"/*.png "$work"/*.out "$work"/*.log "$VARN_SMOKE_KEEP"/ 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "smoke: $*" >&2
  local f
  for f in "$work"/*.out "$work/backend.log"; do
    [ -f "$f" ] && { echo "--- $(basename "$f")" >&2; tail -n 30 "$f" >&2; }
  done
  exit 1
}
wait_for() { # wait_for SECONDS COMMAND...: true once COMMAND is
  local until=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$until" ] || return 1
    sleep 0.5
  done
}

# An X display of our own unless one is given.
if [ -n "${VARN_SMOKE_DISPLAY:-}" ]; then
  export DISPLAY=":${VARN_SMOKE_DISPLAY#:}"
else
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  wait_for 30 test -s "$work/display" || fail "Xvfb did not start"
  export DISPLAY=":$(cat "$work/display")"
fi

# The demo backend, on a free port of 127.0.0.1, with its demo data.
"$backend_bin" --data "$work/backend" --host 127.0.0.1 --port 0 >"$work/backend.log" 2>&1 &
pids+=($!)
backend_url() { sed -n 's/^varn-demo-backend ready on \(http:[^ ]*\).*/\1/p' "$work/backend.log"; }
backend_ready() { [ -n "$(backend_url)" ]; }
wait_for 60 backend_ready || fail "the demo backend did not start"
url=$(backend_url)
scalping=$("$backend_bin" list-strategies --data "$work/backend" | awk -F'\t' '$5 == "Scalping EURUSD" {print $1}')
[ -n "$scalping" ] || fail "the demo data has no \"Scalping EURUSD\""

# A Wine prefix of its own: a new user, with an empty Credential Manager.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init >/dev/null 2>&1 || fail "wineboot could not make a Wine prefix"
wineserver --wait

# A silent install into a folder of our choosing (under "Program Files", with its space: the
# installer takes the rest of its command line after /D= as the folder, unquoted, so it is
# handed over through cmd as one line; wineserver --wait then waits for the installer to end).
cp "$installer" "$WINEPREFIX/drive_c/varn-setup.exe"
install() {
  wine cmd /c 'C:\varn-setup.exe /S /D=C:\Program Files\VARN Smoke' || return 1
  wineserver --wait
}
install || fail "the silent install failed"
app="$WINEPREFIX/drive_c/Program Files/VARN Smoke"
[ -f "$app/varn-client.exe" ] && [ -f "$app/assets/config.json" ] || fail "the install left no varn-client.exe with assets\\config.json"
link=$(find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/VARN/VARN.lnk' -print -quit)
[ -n "$link" ] || fail "no Start-menu entry VARN"
strings -a "$link" | grep -qF 'C:\Program Files\VARN Smoke\varn-client.exe' ||
  fail "the Start-menu entry does not point at the installed varn-client.exe"
[ -f "$app/Uninstall.exe" ] || fail "no uninstaller"
echo "smoke: installed silently; Start-menu entry VARN -> C:\\Program Files\\VARN Smoke\\varn-client.exe"

# The user points the client at the backend; an upgrade (the same installer again) keeps that.
config="{\"apiUrl\": \"$url\", \"webSocketUrl\": \"${url/http:/ws:}/ws\", \"imageBaseUrl\": \"$url/uploads/\"}"
printf '%s\n' "$config" >"$app/assets/config.json"
install || fail "the upgrade failed"
[ "$(cat "$app/assets/config.json")" = "$config" ] || fail "the upgrade replaced the changed assets\\config.json"
[ -f "$app/varn-client.exe" ] || fail "the upgrade left no varn-client.exe"
echo "smoke: an upgrade kept the changed assets\\config.json"

# The installed client, as the Start menu starts it: nothing of the build on its DLL path.
# Only Qt Quick's OpenGL backend draws under Wine (no HLSL compiler for Direct3D 11).
start_client() { # start_client NAME: in the background, its output in $work/NAME.out
  (cd "$work" && QSG_RHI_BACKEND=opengl exec wine "C:\\Program Files\\VARN Smoke\\varn-client.exe" \
    >"$work/$1.out" 2>"$work/$1.err") &
  client_pid=$!
  pids+=("$client_pid")
}
has_line() { grep -qF -- "$2" "$work/$1.out" 2>/dev/null; }
client_window() { xdotool search --name '^Aplikacja VARN$' 2>/dev/null | head -n 1; }
window_shown() { [ -n "$(client_window)" ]; }
window_gone() { [ -z "$(client_window)" ]; }
colours() { identify -format '%k' "$1"; }
drawn() { import -window root "$work/$1.png" && [ "$(colours "$work/$1.png")" -gt 16 ]; }
screenshot() { # screenshot NAME: the whole screen; fails when it stays blank (a few colours at most)
  wait_for 30 drawn "$1" || fail "the screenshot $1.png is blank ($(colours "$work/$1.png") colours)"
  echo "smoke: screenshot $1.png ($(colours "$work/$1.png") colours)"
}
stop_client() {
  kill "$client_pid" 2>/dev/null || true
  wait "$client_pid" 2>/dev/null || true
  wait_for 30 window_gone || fail "the client's window did not go away"
}

configuration="Konfiguracja została pomyślnie załadowana: API URL - $url,"
start_client first
wait_for 90 has_line first "$configuration" || fail "the installed client printed no configuration line"
if grep -q $'\r' "$work/first.out"; then fail "the client's standard output has CR LF line ends"; fi
echo "smoke: configuration line on standard output, \\n line ends"
wait_for 60 window_shown || fail "the client shows no window"
screenshot login-form

# Jan logs in: the form opens with the user name field focused; Tab leads to the password and
# then to the button, which Space presses.
window=$(client_window)
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
geometry=$(xdotool getwindowgeometry --shell "$window")
eval "$geometry"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 20))
xdotool type --delay 40 'jan.kowalski'
xdotool key Tab
xdotool type --delay 40 'Kowalski.2026'
xdotool key Tab space
wait_for 60 has_line first "Pobieranie transakcji dla strategii ID: $scalping" ||
  fail "no \"Scalping EURUSD\" (id $scalping) after jan's login"
sleep 5 # its cards and their screenshots
screenshot scalping
echo "smoke: jan logged in; the stream shows \"Scalping EURUSD\""

# The login is in the Credential Manager, under the client's names.
credentials=$(wine reg query 'HKCU\Software\Wine\Credential Manager' /s 2>/dev/null | tr -d '\r')
for name in authToken savedUsername savedPassword; do
  grep -qF "Generic: varn-client/$name" <<<"$credentials" || fail "no \"varn-client/$name\" in the Credential Manager"
done
if grep -qF 'Kowalski.2026' <<<"$credentials"; then fail "the password is in the registry in clear"; fi
echo "smoke: the login is in the Credential Manager"

# A second start hands over to the running client and leaves with 0.
second_status=0
(cd "$work" && timeout 60 wine "C:\\Program Files\\VARN Smoke\\varn-client.exe" >"$work/second.out" 2>&1) ||
  second_status=$?
[ "$second_status" = 0 ] || fail "the second start exited with $second_status"
has_line second "Aplikacja VARN już działa; jej okno zostało przywołane." || fail "the second start did not hand over"
wait_for 30 has_line first "Kolejne uruchomienie przywołało okno aplikacji." ||
  fail "the running client was not told of the second start"
echo "smoke: a second start handed over and exited 0"

# The log file, in the user's roaming profile.
log=$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Roaming/VARN/varn-client/varn-client.log' -print -quit)
[ -n "$log" ] || fail "no log under %APPDATA%\\VARN\\varn-client\\"
grep -qF "$configuration" "$log" || fail "the log file lacks the configuration line"
echo "smoke: log at ${log#"$WINEPREFIX/drive_c/"}"

# The next start logs in by itself with the stored login.
stop_client
start_client again
wait_for 90 has_line again "Pobieranie transakcji dla strategii ID: $scalping" ||
  fail "the next start did not log in by itself"
sleep 5
screenshot auto-login
echo "smoke: the next start logged in by itself"
stop_client
echo "smoke: the Windows installer works under Wine"
