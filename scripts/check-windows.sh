#!/usr/bin/env bash
# Compiles every C++ file of the client, the demo backend, the tests and the
# benchmarks for Windows x64 with MinGW-w64's g++ (-fsyntax-only), against
# Debian's Qt headers and the moc output of an existing build (default: build).
# It is not a Windows build: nothing is linked or run, and Qt's headers are the
# Linux build's. It does compile every `Q_OS_WIN` branch and the Windows API
# calls in them, so what reading alone would miss shows on every change.
#   scripts/check-windows.sh [build-folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cxx=${VARN_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
jobs=${VARN_CHECK_JOBS:-2}

command -v "$cxx" >/dev/null || {
  echo "check-windows: $cxx is missing (Debian: g++-mingw-w64-x86-64-posix; scripts/setup.sh installs it)" >&2
  exit 2
}
[ -f "$build/build.ninja" ] || { echo "check-windows: $build is not a configured build folder" >&2; exit 2; }
# The moc files the tests include come from the build's autogen step.
mapfile -t autogen < <(ninja -C "$build" -t targets all | sed -n 's/^\([^:]*_autogen\): .*/\1/p')
ninja -C "$build" "${autogen[@]}" >/dev/null

qt=/usr/include/x86_64-linux-gnu/qt6
# Only the libraries' own folders: /usr/include as a whole would put glibc's
# headers in front of MinGW's.
shim=$(mktemp -d "${TMPDIR:-/tmp}/varn-check-windows.XXXXXX")
trap 'rm -rf "$shim"' EXIT
ln -s /usr/include/nlohmann "$shim/nlohmann"
ln -s /usr/include/qt6keychain "$shim/qt6keychain"

flags=(-fsyntax-only -std=c++20 -fdiagnostics-color=never
       -DUNICODE -D_UNICODE -DWIN32 -D_WIN64 -DQT_NO_DEBUG
       # What the Qt targets define (QtTest's GUI half depends on them); on
       # Windows the client links Widgets too.
       -DQT_CORE_LIB -DQT_GUI_LIB -DQT_WIDGETS_LIB -DQT_NETWORK_LIB -DQT_WEBSOCKETS_LIB -DQT_QML_LIB
       -DQT_QUICK_LIB -DQT_QUICKCONTROLS2_LIB -DQT_TESTLIB_LIB -DQT_SQL_LIB -DQT_HTTPSERVER_LIB
       # The string paths the build hands to some tests and benchmarks.
       -DVARN_DEMO_BACKEND='"varn-demo-backend.exe"' -DVARN_CLIENT_EXECUTABLE='"varn-client.exe"'
       -DVARN_BENCH_SERVER='"varn-bench-server.exe"' -DDEMO_BACKEND_EXECUTABLE='"varn-demo-backend.exe"'
       -isystem "$qt" -isystem "$shim"
       -isystem /usr/include/qcoro6 -isystem /usr/include/qcoro6/qcoro -isystem /usr/include/qcoro6/QCoro)
for module in "$qt"/Qt*; do flags+=(-isystem "$module"); done
while IFS= read -r dir; do flags+=(-I "$dir"); done < <(find "$build" -type d -path '*_autogen/include' | sort)

# A response file keeps each compiler line short; every argument single-quoted.
# The project's own folders come first, as in the build's targets: the client's
# and the demo backend's "log.h" are different files.
printf "'%s'\n" "${flags[@]}" >"$shim/flags"
printf "'-I%s'\n" "$root/client" "$root/tests" "$root/bench" >"$shim/client"
printf "'-I%s'\n" "$root/demo_backend" "$root/demo_backend/tests" >"$shim/demo_backend"

mapfile -t files < <(cd "$root" && find client demo_backend tests bench -name '*.cpp' | sort)
echo "check-windows: $cxx -fsyntax-only on ${#files[@]} files ($jobs at a time)"
failed=0
# Each file's errors are printed whole, after it finishes, with its name.
(cd "$root" && printf '%s\0' "${files[@]}" |
  xargs -0 -P "$jobs" -I{} sh -c '
    case "$2" in demo_backend/*) own=demo_backend ;; *) own=client ;; esac
    out=$("$0" @"$1/$own" @"$1/flags" "$2" 2>&1) || { printf "FAILED %s\n%s\n" "$2" "$out"; exit 1; }' \
    "$cxx" "$shim" {}) || failed=1
if [ "$failed" -ne 0 ]; then
  echo "check-windows: failed" >&2
  exit 1
fi
echo "check-windows: all ${#files[@]} files compile for Windows x64"
