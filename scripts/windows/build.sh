#!/usr/bin/env bash
# Cross-builds the client, the demo backend and the suites for Windows x64 with MinGW-w64,
# against a Qt built for MinGW (with QCoro, QtKeychain and nlohmann-json in the same prefix):
#   VARN_WINDOWS_TOOLCHAIN=PATH scripts/windows/build.sh [BUILD-FOLDER] [CMAKE-ARGS...]
# VARN_WINDOWS_TOOLCHAIN is that prefix, a folder holding it, or a .tar.xz of it; a tarball is
# unpacked once into ${XDG_CACHE_HOME:-~/.cache}/varn/windows-toolchain/<its sha256>/.
# BUILD-FOLDER defaults to build-windows/ in the checkout. CTest runs the suites there under
# Wine (scripts/windows/wine-run.sh), `cmake --install` deploys a runnable folder and
# `cpack -G NSIS` makes the installer (scripts/windows/package.sh does both).
# VARN_WERROR=ON makes warnings errors; VARN_JOBS sets the parallel compile jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=${1:-"$root/build-windows"}
shift || true

toolchain=${VARN_WINDOWS_TOOLCHAIN:-}
if [ -z "$toolchain" ] || [ ! -e "$toolchain" ]; then
  echo "windows/build: set VARN_WINDOWS_TOOLCHAIN to a Qt for MinGW-w64 x64 (a folder or its .tar.xz);" \
    "docs/windows.md says how one is made (given: '${toolchain}')" >&2
  exit 2
fi
for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-objdump wine makensis; do
  command -v "$tool" >/dev/null || { echo "windows/build: $tool is missing; run scripts/setup.sh" >&2; exit 2; }
done

# The folder under $1 (itself or up to two levels down) that holds Qt's CMake packages.
find_prefix() {
  local found
  found=$(find "$1" -maxdepth 6 -path '*/lib/cmake/Qt6/Qt6Config.cmake' -print -quit)
  [ -n "$found" ] || return 1
  (cd "$(dirname "$found")/../../.." && pwd)
}

if [ -d "$toolchain" ]; then
  prefix=$(find_prefix "$toolchain") || { echo "windows/build: no Qt6Config.cmake under $toolchain" >&2; exit 2; }
else
  sum=$(sha256sum "$toolchain" | cut -c1-16)
  cache="${XDG_CACHE_HOME:-$HOME/.cache}/varn/windows-toolchain/$sum"
  if [ ! -f "$cache/.unpacked" ]; then
    echo "windows/build: unpacking $(basename "$toolchain") into $cache"
    rm -rf "$cache" "$cache.tmp"
    mkdir -p "$cache.tmp"
    tar -C "$cache.tmp" -xf "$toolchain"
    touch "$cache.tmp/.unpacked"
    mv "$cache.tmp" "$cache"
  fi
  prefix=$(find_prefix "$cache") || { echo "windows/build: no Qt6Config.cmake in $toolchain" >&2; exit 2; }
fi

# The icon font is a build input, outside the Windows prefix that the cross settings search.
font=
for f in /usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf \
  "$root/node_modules/material-design-icons-iconfont/dist/fonts/MaterialIcons-Regular.ttf"; do
  if [ -f "$f" ]; then font=$f; break; fi
done

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")}
if [ ! -f "$dir/build.ninja" ]; then
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  mkdir -p "$dir"
  # Release at -O2, as the Linux build and Qt itself: at CMake's -O3, GCC 12 warns falsely of
  # overlapping copies inside libstdc++'s std::string (-Wrestrict), which stops a -Werror build.
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" "${launcher[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DVARN_WINDOWS_PREFIX="$prefix" \
    ${font:+-DVARN_MATERIAL_ICONS_FONT="$font"} -DVARN_WERROR="${VARN_WERROR:-OFF}" "$@" >"$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log" >&2; exit 1; }
  rm -f "$dir/configure.log"
fi
cmake --build "$dir" -- -j"${VARN_JOBS:-$(nproc)}"
