#!/usr/bin/env bash
# Deploys a cross build (scripts/windows/build.sh) into BUILD/dist/, the folder a user gets:
# varn-client.exe with assets\config.json, the Qt libraries, plugins and QML modules, QCoro,
# QtKeychain and MinGW's runtime; then makes the NSIS installer
# BUILD/varn-client-<version>-win64.exe from the same install step.
#   scripts/windows/package.sh [BUILD-FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-"$root/build-windows"}" && pwd)
rm -rf "$build/dist"
cmake --install "$build" --prefix "$build/dist" >"$build/install.log" 2>&1 ||
  { cat "$build/install.log" >&2; echo "windows/package: the install step failed" >&2; exit 1; }
grep -E '^-- Runtime DLLs' "$build/install.log" || true
rm -f "$build"/varn-client-*-win64.exe
(cd "$build" && cpack -G NSIS -B "$build/package" >"$build/cpack.log" 2>&1) ||
  { cat "$build/cpack.log" >&2; echo "windows/package: cpack -G NSIS failed" >&2; exit 1; }
mv "$build"/package/varn-client-*-win64.exe "$build/"
ls "$build"/varn-client-*-win64.exe
