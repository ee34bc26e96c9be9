#!/usr/bin/env bash
# The Windows installer tried as a user would, under Wine: a silent install (its Start-menu
# entries, its "Apps" entry, the program's version resource), upgrades over a changed
# assets\config.json answered "Tak" and "Nie" (kept both ways; refused in a folder that others
# may change), then the installed client started on an X display against the (Linux) demo
# backend on 127.0.0.1. It must print its configuration line with \n line ends, show the login
# form, log jan in and show "Scalping EURUSD", keep the login in Wine's Credential Manager and
# log in by itself at the next start, hand a second start over to the running client (which
# exits 0), and write its log under %APPDATA%\VARN\varn-client\. It must end within 5 s when
# its window is closed and when "Zakończ" is chosen in the tray's menu, stay in the tray when
# "Działaj w tle" is on, come back from there for a second start, and quit when an upgrade asks
# it to. Uninstalled with "remove my data", nothing of the user's is left.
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
install() { # install [OPTIONS...]: silently into C:\Program Files\VARN Smoke
  wine cmd /c "C:\\varn-setup.exe /S $* /D=C:\\Program Files\\VARN Smoke" || return 1
  wineserver --wait
}
install /DESKTOP || fail "the silent install failed"
app="$WINEPREFIX/drive_c/Program Files/VARN Smoke"
[ -f "$app/varn-client.exe" ] && [ -f "$app/assets/config.json" ] || fail "the install left no varn-client.exe with assets\\config.json"
link=$(find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/VARN/VARN.lnk' -print -quit)
[ -n "$link" ] || fail "no Start-menu entry VARN"
strings -a "$link" | grep -qF 'C:\Program Files\VARN Smoke\varn-client.exe' ||
  fail "the Start-menu entry does not point at the installed varn-client.exe"
[ -f "$app/Uninstall.exe" ] || fail "no uninstaller"
uninstall_link=$(find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/VARN/Odinstaluj VARN.lnk' -print -quit)
[ -n "$uninstall_link" ] || fail "no Start-menu entry \"Odinstaluj VARN\""
[ -z "$(find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/VARN/Uninstall.lnk' -print -quit)" ] ||
  fail "an English Start-menu entry \"Uninstall\""
[ -n "$(find "$WINEPREFIX/drive_c" -path '*Desktop/VARN.lnk' -print -quit)" ] || fail "no desktop shortcut"
echo "smoke: installed silently; Start-menu entries VARN -> C:\\Program Files\\VARN Smoke\\varn-client.exe and \"Odinstaluj VARN\", a desktop shortcut"

# The "Apps" entry, with its size, and NoModify/NoRepair as numbers.
apps_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VARN'
apps=$(wine reg query "$apps_key" 2>/dev/null | tr -d '\r')
for value in 'DisplayName +REG_SZ +VARN$' 'Publisher +REG_SZ +VARN$' 'DisplayVersion +REG_SZ +[0-9.]+$' \
  'NoModify +REG_DWORD +0x1$' 'NoRepair +REG_DWORD +0x1$' 'EstimatedSize +REG_DWORD +0x[0-9a-f]+$' \
  'UninstallString +REG_SZ' 'DisplayIcon +REG_SZ'; do
  grep -qE "^ +$value" <<<"$apps" || fail "the Apps entry lacks $value: $apps"
done
size=$(sed -n 's/^ *EstimatedSize *REG_DWORD *0x\([0-9a-f]*\)$/\1/p' <<<"$apps")
[ "$((16#$size))" -gt 10000 ] || fail "the Apps entry's size is $((16#$size)) KB"
echo "smoke: the Apps entry has a size ($((16#$size)) KB) and NoModify/NoRepair as numbers"

# The program's version resource: what Properties and Task Manager show.
resource=$(strings -a -el "$app/varn-client.exe")
for value in FileDescription 'Aplikacja VARN' ProductName CompanyName ProductVersion FileVersion; do
  grep -qxF "$value" <<<"$resource" || fail "the version resource lacks \"$value\""
done
grep -qxE '[0-9]+\.[0-9]+\.[0-9]+' <<<"$resource" || fail "the version resource has no version"
echo "smoke: varn-client.exe has its version resource"

# The user points the client at the backend; an upgrade (the same installer again) keeps that.
config="{\"apiUrl\": \"$url\", \"webSocketUrl\": \"${url/http:/ws:}/ws\", \"imageBaseUrl\": \"$url/uploads/\"}"
printf '%s\n' "$config" >"$app/assets/config.json"
install || fail "the upgrade answered \"Tak\" failed"
[ "$(cat "$app/assets/config.json")" = "$config" ] || fail "the upgrade answered \"Tak\" replaced the changed assets\\config.json"
[ -f "$app/varn-client.exe" ] || fail "the upgrade left no varn-client.exe"
install /KEEPOLD || fail "the upgrade answered \"Nie\" failed"
[ "$(cat "$app/assets/config.json")" = "$config" ] || fail "the upgrade answered \"Nie\" replaced the changed assets\\config.json"
echo "smoke: upgrades answered \"Tak\" and \"Nie\" kept the changed assets\\config.json"

# In a folder that other users may change, a changed file is not kept: it could be planted.
open_dir="$WINEPREFIX/drive_c/VARN Open"
wine cmd /c 'C:\varn-setup.exe /S /D=C:\VARN Open' && wineserver --wait || fail "the install into C:\\VARN Open failed"
shipped=$(cat "$open_dir/assets/config.json")
printf '%s\n' '{"apiUrl": "http://planted.invalid"}' >"$open_dir/assets/config.json"
wine cmd /c 'C:\varn-setup.exe /S /D=C:\VARN Open' && wineserver --wait || fail "the reinstall into C:\\VARN Open failed"
[ "$(cat "$open_dir/assets/config.json")" = "$shipped" ] || fail "a changed config.json was kept in C:\\VARN Open"
[ ! -e "$open_dir/assets/config.json.kept" ] || fail "the refused config.json was left as config.json.kept"
wine 'C:\VARN Open\Uninstall.exe' /S && wineserver --wait || fail "the uninstall from C:\\VARN Open failed"
[ ! -e "$open_dir/varn-client.exe" ] || fail "the uninstall left C:\\VARN Open\\varn-client.exe"
# The other installation's entry comes back with the next install over it.
install /KEEPOLD || fail "the install over the changed config.json failed"
[ "$(cat "$app/assets/config.json")" = "$config" ] || fail "the changed assets\\config.json was lost"
echo "smoke: in C:\\VARN Open, where others may write, a changed config.json was not kept"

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
client_running() { kill -0 "$client_pid" 2>/dev/null; }
client_ended() { ! client_running; }
visible_window() { xdotool search --onlyvisible --name '^Aplikacja VARN$' 2>/dev/null | head -n 1; }
window_visible() { [ -n "$(visible_window)" ]; }
window_hidden() { [ -z "$(visible_window)" ]; }
holds_for() { # holds_for SECONDS COMMAND...: COMMAND stays true that long
  local until=$((SECONDS + $1))
  shift
  while [ "$SECONDS" -lt "$until" ]; do
    "$@" || return 1
    sleep 0.5
  done
}
ended_within_5s() { # ended_within_5s WHAT: the client's process ends within 5 s of WHAT
  local start=$EPOCHREALTIME
  wait_for 5 client_ended || fail "the client still runs 5 s after $1"
  wait "$client_pid" 2>/dev/null || true
  echo "smoke: $1: the process ended after $(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }') s"
}
close_window() { # the user closes the window (Alt+F4, which Wine makes a WM_CLOSE)
  local window
  window=$(visible_window)
  [ -n "$window" ] || fail "no window to close"
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  xdotool key --window "$window" alt+F4
}
stop_client() {
  close_window
  ended_within_5s "the window was closed"
  wait_for 30 window_gone || fail "the client's window did not go away"
}
preference() { # preference KEY VALUE: set in %APPDATA%\VARN\varn-client.ini while the client is not running
  local ini
  ini=$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Roaming/VARN/varn-client.ini' -print -quit)
  [ -n "$ini" ] || fail "no preferences file"
  if grep -q '^\[General\]' "$ini"; then
    sed -i "/^$1=/d; s/^\[General\]\r\?\$/&\n$1=$2/" "$ini"
  else
    printf '[General]\n%s=%s\n' "$1" "$2" >>"$ini"
  fi
}
tray_quit() { # "Zakończ" in the menu of the client's icon in Wine's notification area
  local w tray menu= before
  # Without a tray of the X desktop, Wine's explorer shows one of its own.
  tray=$(xdotool search --onlyvisible --name '^Wine System Tray$' 2>/dev/null | head -n 1)
  [ -n "$tray" ] || return 1
  before=$(xdotool search --onlyvisible --name '' 2>/dev/null | sort)
  eval "$(xdotool getwindowgeometry --shell "$tray")"
  # The client's icon is the area's first; its menu opens with the right button.
  xdotool mousemove $((X + 10)) $((Y + 10)) click 3
  menu_shown() {
    menu=$(comm -13 <(echo "$before") <(xdotool search --onlyvisible --name '' 2>/dev/null | sort) | head -n 1)
    [ -n "$menu" ]
  }
  wait_for 10 menu_shown || return 1
  sleep 0.5 # drawn
  import -window root "$work/tray-menu.png" || true
  eval "$(xdotool getwindowgeometry --shell "$menu")"
  # In the dark theme, so is the menu.
  tray_menu_brightness=$(convert "$work/tray-menu.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -colorspace Gray \
    -format '%[fx:mean]' info:)
  # "Pokaż" above, "Zakończ" below.
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT * 3 / 4)) click 1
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

# Closing the window ends the client (the tray is off by default), within 5 s.
stop_client

# The next start logs in by itself with the stored login.
preference runInBackground 1
preference theme dark
start_client again
wait_for 90 has_line again "Pobieranie transakcji dla strategii ID: $scalping" ||
  fail "the next start did not log in by itself"
sleep 5
screenshot auto-login
echo "smoke: the next start logged in by itself"

# "Działaj w tle" on: closing the window leaves the client running in the tray.
close_window
wait_for 30 window_hidden || fail "the window did not go into the tray"
holds_for 3 client_running || fail "the client ended although \"Działaj w tle\" is on"
echo "smoke: with \"Działaj w tle\" on, a close left the client in the tray"
screenshot in-tray

# A start while the window is hidden in the tray brings it back.
(cd "$work" && timeout 60 wine "C:\\Program Files\\VARN Smoke\\varn-client.exe" >"$work/from-tray.out" 2>&1) ||
  fail "the start while hidden in the tray exited with $?"
has_line from-tray "Aplikacja VARN już działa; jej okno zostało przywołane." || fail "the start while hidden did not hand over"
wait_for 30 window_visible || fail "the window hidden in the tray did not come back for a second start"
echo "smoke: a start while the window was hidden in the tray showed it"

# "Zakończ" in the tray's menu ends the client within 5 s.
close_window
wait_for 30 window_hidden || fail "the window did not go into the tray again"
tray_quit || fail "no notification area with the client's icon"
awk -v b="$tray_menu_brightness" 'BEGIN { exit !(b < 0.4) }' ||
  fail "the tray's menu is light (mean brightness $tray_menu_brightness) in the dark theme"
echo "smoke: the tray's menu is dark in the dark theme (mean brightness $tray_menu_brightness)"
ended_within_5s "\"Zakończ\" was chosen in the tray"

# An upgrade asks a running client to quit before it replaces its files.
start_client upgraded
wait_for 90 has_line upgraded "Pobieranie transakcji dla strategii ID: $scalping" || fail "the client did not start again"
install /KEEPOLD || fail "the upgrade over a running client failed"
wait_for 5 client_ended || fail "the upgrade did not make the running client quit"
echo "smoke: an upgrade asked the running client to quit"

# Uninstalled with "remove my data": no saved login, preferences, log or cache stays.
local_data=$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Local/VARN' -print -quit)
[ -n "$local_data" ] || fail "no %LOCALAPPDATA%\\VARN to remove"
wine 'C:\Program Files\VARN Smoke\Uninstall.exe' /S /REMOVEDATA && wineserver --wait || fail "the uninstall failed"
[ ! -e "$app/varn-client.exe" ] || fail "the uninstall left varn-client.exe"
credentials=$(wine reg query 'HKCU\Software\Wine\Credential Manager' /s 2>/dev/null | tr -d '\r')
if grep -qF 'varn-client/' <<<"$credentials"; then fail "the uninstall left Credential Manager entries: $credentials"; fi
[ -z "$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Roaming/VARN' -print -quit)" ] || fail "%APPDATA%\\VARN is left"
[ ! -e "$local_data" ] || fail "%LOCALAPPDATA%\\VARN is left"
if wine reg query 'HKLM\Software\VARN' >/dev/null 2>&1; then fail "HKLM\\Software\\VARN is left"; fi
if wine reg query "$apps_key" >/dev/null 2>&1; then fail "the Apps entry is left"; fi
[ -z "$(find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/VARN' -print -quit)" ] || fail "the Start-menu folder is left"
echo "smoke: uninstalled with \"remove my data\": no Credential Manager entry, profile folder or registry key left"
echo "smoke: the Windows installer works under Wine"
