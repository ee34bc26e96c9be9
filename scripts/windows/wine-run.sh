#!/usr/bin/env bash
# Runs a Windows program under Wine, in a Wine prefix of its own that it makes on first use.
#   wine-run.sh [--wineprefix DIR] [--dlls DIR]... [--test] PROGRAM.exe [ARGS...]
# --wineprefix  the Wine prefix (default: $WINEPREFIX, else ~/.cache/varn/wineprefix)
# --dlls DIR    a folder of DLLs the program may load (a Qt prefix's bin/, MinGW's runtime):
#               an installed client needs none, a program of the build tree does
# --test        as a suite runs: Qt Quick draws with OpenGL (Wine cannot compile the HLSL
#               shaders of Direct3D 11, so that backend draws nothing), Qt logs to stderr
# Wine hands a program none of the QT_* variables (ntdll keeps them for Wine's own use);
# each QT_x is passed as WINEQT_x, which Wine turns back into QT_x for the program.
# The program's exit status is this script's.
set -euo pipefail
wineprefix=${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/varn/wineprefix}
dlls=()
test_run=0
while [ $# -gt 0 ]; do
  case $1 in
    --wineprefix) wineprefix=$2; shift 2 ;;
    --dlls) dlls+=("$2"); shift 2 ;;
    --test) test_run=1; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: wine-run.sh [--wineprefix DIR] [--dlls DIR]... [--test] PROGRAM.exe [ARGS...]" >&2; exit 2; }
command -v wine >/dev/null || { echo "wine-run: wine is missing (Debian: wine wine64; scripts/setup.sh)" >&2; exit 2; }

export WINEPREFIX=$wineprefix
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko: nothing here needs .NET or the HTML engine, and their installers ask.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

# The prefix is made once; suites started in parallel wait for the first to finish it.
if [ ! -f "$WINEPREFIX/.varn-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.varn-ready" ]; then
    rm -rf "$WINEPREFIX"
    wineboot --init >/dev/null 2>&1
    wineserver --wait
    touch "$WINEPREFIX/.varn-ready"
  fi
  flock -u 9
  exec 9>&-
fi

to_windows() { # /a/b -> Z:\a\b (Wine's Z: is the Unix root)
  local p
  p=$(cd "$1" && pwd)
  printf 'Z:%s' "${p//\//\\}"
}
path=
for d in "${dlls[@]}"; do
  path+="${path:+;}$(to_windows "$d")"
done
if [ -n "$path" ]; then
  export WINEPATH="$path${WINEPATH:+;$WINEPATH}"
fi

if [ "$test_run" = 1 ]; then
  export QSG_RHI_BACKEND=opengl
  # Without a console, Qt (and Qt Test's results) would write to OutputDebugString.
  export QT_FORCE_STDERR_LOGGING=1
  # The offscreen platform reads fonts from one folder only (Qt's lib/fonts, which
  # no Qt ships): without them every text is empty, so cards are shorter than on
  # any real desktop and the list pages on by itself. Debian's DejaVu stands in.
  if [ -z "${QT_QPA_FONTDIR:-}" ] && [ -d /usr/share/fonts/truetype/dejavu ]; then
    export QT_QPA_FONTDIR=$(to_windows /usr/share/fonts/truetype/dejavu)
  fi
fi
while IFS= read -r name; do
  export "WINE$name=${!name}"
done < <(compgen -e | grep '^QT_' || true)

exec wine "$@"
