#!/usr/bin/env bash
# Makes the Windows x64 prefix that scripts/windows/build.sh takes (VARN_WINDOWS_TOOLCHAIN), on
# Debian 12, from source: Debian's MinGW-w64 (GCC 12, posix threads) cross-compiles Qt 6.4.2
# (Debian's own release, so that Debian's Qt tools serve as the host tools), QCoro 0.8.0 and
# QtKeychain 0.13.2, and nlohmann-json's headers are copied in, all into one prefix, with the
# project's own CMake toolchain file (cmake/mingw-w64-x86_64.cmake). docs/windows.md says why
# each choice is what it is.
#   scripts/windows/make-toolchain.sh               # every step, in order
#   scripts/windows/make-toolchain.sh qtbase ...    # only the named steps
# Steps: packages sources qtbase qtshadertools qtdeclarative qtwebsockets qtsvg qtimageformats
#        qthttpserver qcoro qtkeychain nlohmann slim tarball
# Environment:
#   WINTC       work folder (default: ${XDG_CACHE_HOME:-~/.cache}/varn/make-toolchain)
#   JOBS        parallel jobs (default: every core); every build runs under nice -n 15
#   SRC_MIRROR  folder of bare git mirrors "<owner>+<name>/repo" for the sources that
#               `apt-get source` cannot give (it needs deb-src lines in apt's sources);
#               without it they are cloned from their upstream repositories (internet)
# Result: $WINTC/qt6-mingw (the prefix) and $WINTC/qt6-mingw.tar.xz, which
#         VARN_WINDOWS_TOOLCHAIN takes either way; $WINTC/logs/<step>.log.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
W=${WINTC:-${XDG_CACHE_HOME:-$HOME/.cache}/varn/make-toolchain}
SRC=$W/src
BLD=$W/build
PREFIX=$W/qt6-mingw
LOGS=$W/logs
JOBS=${JOBS:-$(nproc)}
TC=$root/cmake/mingw-w64-x86_64.cmake
HOST_QT=/usr
HOST_QT_CMAKE=/usr/lib/x86_64-linux-gnu/cmake
SRC_MIRROR=${SRC_MIRROR:-}
NICE=(nice -n 15)
mkdir -p "$SRC" "$BLD" "$LOGS" "$PREFIX"

log() { printf '[make-toolchain %(%H:%M:%S)T] %s\n' -1 "$*"; }

timed() { # timed NAME COMMAND...: runs it, its output in logs/NAME.log, its time in logs/times.txt
  local name=$1 start rc=0
  shift
  start=$(date +%s)
  log "$name: start (log: $LOGS/$name.log)"
  "$@" >"$LOGS/$name.log" 2>&1 || rc=$?
  local secs=$(($(date +%s) - start))
  printf '%s\t%ss\trc=%s\t%s\n' "$name" "$secs" "$rc" "$(date -Is)" >>"$LOGS/times.txt"
  if [ "$rc" -ne 0 ]; then
    log "$name: FAILED after ${secs}s (rc=$rc); last lines of its log:"
    tail -n 40 "$LOGS/$name.log" >&2
    exit "$rc"
  fi
  log "$name: done in ${secs}s"
}

# --- step 1: Debian packages ---------------------------------------------------
step_packages() {
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64 \
    ninja-build cmake perl python3 tcl dpkg-dev git xz-utils patch \
    qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools \
    qt6-shadertools-dev qt6-websockets-dev qt6-httpserver-dev qt6-svg-dev qt6-tools-dev-tools \
    qt6-image-formats-plugins nlohmann-json3-dev
}

# --- sources -------------------------------------------------------------------
# get_source DIR DEBIAN_SOURCE_PACKAGE GIT_OWNER/NAME GIT_TAG [upstream patches from debian/patches...]
get_source() {
  local dir=$1 deb=$2 git=$3 tag=$4
  shift 4
  if [ -d "$SRC/$dir" ]; then
    echo "$dir: already unpacked"
    return
  fi
  local tmp
  tmp=$(mktemp -d "$SRC/.get-$dir.XXXX")
  if (cd "$tmp" && apt-get source --download-only "$deb"); then
    dpkg-source -x --skip-patches "$tmp"/*.dsc "$SRC/$dir"
    # Only the upstream fixes (security): the Debian-specific patches are for Debian's Linux build.
    local p
    for p in "$@"; do
      echo "$dir: applying debian/patches/$p"
      patch -d "$SRC/$dir" -p1 <"$SRC/$dir/debian/patches/$p"
    done
    mv "$tmp"/*.orig.tar.* "$SRC/" 2>/dev/null || true
  else
    echo "$dir: apt-get source $deb failed; taking upstream $git $tag (the same release)"
    mkdir -p "$SRC/$dir"
    if [ -d "$SRC_MIRROR/${git/\//+}/repo" ]; then
      git -C "$SRC_MIRROR/${git/\//+}/repo" archive "$tag" | tar -x -C "$SRC/$dir"
      git -C "$SRC_MIRROR/${git/\//+}/repo" rev-parse "$tag^{commit}" >"$SRC/$dir/.source-commit"
    else
      git clone --depth 1 --branch "$tag" "https://github.com/$git.git" "$tmp/git"
      git -C "$tmp/git" rev-parse HEAD >"$SRC/$dir/.source-commit"
      rm -rf "$tmp/git/.git"
      cp -a "$tmp/git/." "$SRC/$dir/"
    fi
  fi
  rm -rf "$tmp"
}

write_patches() {
  mkdir -p "$W/patches"
  # Qt's Network List Manager plugin (networkinformation/qnetworklistmanager) with
  # MinGW-w64 10: its configure test misses <ocidl.h> (IConnectionPoint), and the
  # plugin uses two property names that MinGW's netlistmgr.h does not define;
  # its captive-portal check loops for ever under Wine (S_FALSE taken for success).
  cat >"$W/patches/qtbase-mingw-networklistmanager.patch" <<'EOF_PATCH'
--- a/src/network/configure.cmake
+++ b/src/network/configure.cmake
@@ -209,7 +209,8 @@
 qt_config_compile_test(networklistmanager
     LABEL "Network List Manager"
     CODE
-"#include <netlistmgr.h>
+"#include <ocidl.h>
+#include <netlistmgr.h>
 #include <wrl/client.h>
 
 int main(void)
--- a/src/plugins/networkinformation/networklistmanager/qnetworklistmanagerevents.h
+++ b/src/plugins/networkinformation/networklistmanager/qnetworklistmanagerevents.h
@@ -16,6 +16,14 @@
 #include <wrl/wrappers/corewrappers.h>
 #include <comdef.h>
 
+// MinGW-w64 10's netlistmgr.h lacks these property names (the Windows SDK's are these strings).
+#ifndef NA_InternetConnectivityV4
+#  define NA_InternetConnectivityV4 L"NA_InternetConnectivityV4"
+#endif
+#ifndef NA_InternetConnectivityV6
+#  define NA_InternetConnectivityV6 L"NA_InternetConnectivityV6"
+#endif
+
 #if QT_CONFIG(cpp_winrt) && !defined(Q_CC_CLANG)
 #define SUPPORTS_WINRT 1
 #endif
--- a/src/plugins/networkinformation/networklistmanager/qnetworklistmanagerevents.cpp
+++ b/src/plugins/networkinformation/networklistmanager/qnetworklistmanagerevents.cpp
@@ -161,7 +161,9 @@
     // @note: This checks all connected networks, but that might not be necessary
     ComPtr<INetwork> network;
     hr = networks->Next(1, network.GetAddressOf(), nullptr);
-    while (SUCCEEDED(hr) && network != nullptr) {
+    // S_FALSE: no further network. Wine's enumerator then leaves the pointer as
+    // it was, so the old condition (SUCCEEDED) looped for ever on the last one.
+    while (hr == S_OK && network != nullptr) {
         ComPtr<IPropertyBag> propertyBag;
         hr = network.As(&propertyBag);
         if (SUCCEEDED(hr) && propertyBag != nullptr) {
EOF_PATCH
}

apply_patch_once() { # apply_patch_once SOURCE-DIR PATCH
  if patch -d "$1" -p1 -R --dry-run -s -f <"$2" >/dev/null 2>&1; then
    echo "$(basename "$2"): already applied"
  else
    patch -d "$1" -p1 <"$2"
  fi
}

step_sources() {
  write_patches
  get_source qtbase qt6-base qt/qtbase v6.4.2 \
    cve-2023-32762.diff cve-2023-32763.diff cve-2023-33285.diff cve-2023-24607.patch
  apply_patch_once "$SRC/qtbase" "$W/patches/qtbase-mingw-networklistmanager.patch"
  get_source qtshadertools qt6-shadertools qt/qtshadertools v6.4.2
  get_source qtdeclarative qt6-declarative qt/qtdeclarative v6.4.2
  get_source qtwebsockets qt6-websockets qt/qtwebsockets v6.4.2
  get_source qtsvg qt6-svg qt/qtsvg v6.4.2
  get_source qtimageformats qt6-imageformats qt/qtimageformats v6.4.2
  get_source qthttpserver qt6-httpserver qt/qthttpserver v6.4.2
  get_source qcoro qcoro qcoro/qcoro v0.8.0
  get_source qtkeychain qtkeychain frankosterfeld/qtkeychain v0.13.2
  get_source sqlite3 sqlite3 sqlite/sqlite version-3.40.1
  # Debian's qt6-base (+dfsg) drops src/3rdparty/sqlite (the amalgamation): make
  # it from Debian's SQLite source, so the SQLite driver builds SQLite in, as
  # upstream Qt does on Windows.
  if [ ! -f "$SRC/qtbase/src/3rdparty/sqlite/sqlite3.c" ]; then
    rm -rf "$BLD/sqlite3-amalgamation"
    cp -a "$SRC/sqlite3" "$BLD/sqlite3-amalgamation"
    (cd "$BLD/sqlite3-amalgamation" && ./configure --disable-tcl && "${NICE[@]}" make sqlite3.c)
    mkdir -p "$SRC/qtbase/src/3rdparty/sqlite"
    cp "$BLD/sqlite3-amalgamation/sqlite3.c" "$BLD/sqlite3-amalgamation/sqlite3.h" "$SRC/qtbase/src/3rdparty/sqlite/"
  fi
}

# --- Qt modules -------------------------------------------------------------------
COMMON=(-G Ninja
  -DCMAKE_TOOLCHAIN_FILE="$TC"
  -DVARN_WINDOWS_PREFIX="$PREFIX"
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$PREFIX"
  -DCMAKE_PREFIX_PATH="$PREFIX"
  -DQT_HOST_PATH="$HOST_QT"
  -DQT_HOST_PATH_CMAKE_DIR="$HOST_QT_CMAKE")

cmake_build_install() { # cmake_build_install NAME SOURCE-DIR CMAKE-ARGS...
  local name=$1 src=$2
  shift 2
  rm -rf "$BLD/$name"
  cmake -S "$src" -B "$BLD/$name" "${COMMON[@]}" "$@"
  "${NICE[@]}" cmake --build "$BLD/$name" --parallel "$JOBS"
  cmake --install "$BLD/$name"
}

step_qtbase() {
  cmake_build_install qtbase "$SRC/qtbase" \
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++ \
    -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF -DQT_BUILD_MANUAL_TESTS=OFF \
    -DFEATURE_dbus=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF \
    -DFEATURE_vulkan=OFF \
    -DFEATURE_tabletevent=OFF \
    -DFEATURE_openssl=OFF -DFEATURE_schannel=ON -DFEATURE_networklistmanager=ON \
    -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=OFF \
    -DFEATURE_sql_odbc=OFF -DFEATURE_sql_psql=OFF -DFEATURE_sql_mysql=OFF -DFEATURE_sql_oci=OFF \
    -DFEATURE_sql_db2=OFF -DFEATURE_sql_ibase=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF -DFEATURE_system_textmarkdownreader=OFF
}

qt_module() { # qt_module NAME CMAKE-ARGS...: a Qt module repository on top of the cross qtbase
  local name=$1
  shift
  cmake_build_install "$name" "$SRC/$name" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF "$@"
}

step_qtshadertools() { qt_module qtshadertools; }
step_qtdeclarative() { qt_module qtdeclarative; }
step_qtwebsockets() { qt_module qtwebsockets; }
step_qtsvg() { qt_module qtsvg; }
step_qtimageformats() { qt_module qtimageformats; }
step_qthttpserver() { qt_module qthttpserver; }

# --- QCoro, QtKeychain, nlohmann-json ----------------------------------------------
step_qcoro() {
  # QCoro 0.8.0 marks its classes for export, but not the awaiter classes nested
  # in them (QCoroNetworkReply::WaitForFinishedOperation, ...), whose members are
  # defined in the DLLs: with MinGW only marked symbols are exported, so a user's
  # `co_await reply` fails to link. Export all of the libraries' symbols.
  cmake_build_install qcoro "$SRC/qcoro" \
    -DCMAKE_SHARED_LINKER_FLAGS=-Wl,--export-all-symbols \
    -DUSE_QT_VERSION=6 -DBUILD_SHARED_LIBS=ON -DBUILD_TESTING=OFF -DQCORO_BUILD_EXAMPLES=OFF \
    -DQCORO_WITH_QTDBUS=OFF -DQCORO_WITH_QTQUICK=OFF -DQCORO_WITH_QML=ON -DQCORO_WITH_QTWEBSOCKETS=ON \
    -DQCORO_WITH_QTNETWORK=ON
}

step_qtkeychain() {
  cmake_build_install qtkeychain "$SRC/qtkeychain" \
    -DBUILD_WITH_QT6=ON -DBUILD_SHARED_LIBS=ON -DBUILD_TRANSLATIONS=OFF -DBUILD_TEST_APPLICATION=OFF
}

step_nlohmann() {
  # Header-only: Debian's headers and its CMake package (relocatable) into the prefix.
  mkdir -p "$PREFIX/include" "$PREFIX/share/cmake"
  rm -rf "$PREFIX/include/nlohmann" "$PREFIX/share/cmake/nlohmann_json"
  cp -a /usr/include/nlohmann "$PREFIX/include/"
  cp -a /usr/share/cmake/nlohmann_json "$PREFIX/share/cmake/"
  ls -R "$PREFIX/share/cmake/nlohmann_json"
}

# --- size ---------------------------------------------------------------------------
step_slim() {
  # Keeps what building and running the project needs: headers, import libraries,
  # CMake packages, metatypes, mkspecs, DLLs, plugins, QML modules. Drops the
  # documentation folder and the symbol tables of every Windows binary.
  rm -rf "$PREFIX/doc" "$PREFIX/examples"
  find "$PREFIX" -type f \( -iname '*.dll' -o -iname '*.exe' \) -print0 |
    xargs -0 -r -n 50 x86_64-w64-mingw32-strip --strip-unneeded
  du -sh "$PREFIX"
}

step_tarball() {
  rm -f "$W/qt6-mingw.tar.xz"
  XZ_OPT="-6 -T$JOBS" "${NICE[@]}" tar -C "$W" -cJf "$W/qt6-mingw.tar.xz" qt6-mingw
  ls -l "$W/qt6-mingw.tar.xz"
  du -sh "$PREFIX" "$W/qt6-mingw.tar.xz"
}

ALL=(packages sources qtbase qtshadertools qtdeclarative qtwebsockets qtsvg qtimageformats
     qthttpserver qcoro qtkeychain nlohmann slim tarball)
steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=("${ALL[@]}")
for s in "${steps[@]}"; do
  declare -F "step_$s" >/dev/null || { echo "unknown step: $s" >&2; exit 2; }
  timed "$s" "step_$s"
done
