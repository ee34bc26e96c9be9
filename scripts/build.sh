#!/usr/bin/env bash
# Configures and builds into the given folder (default: build), passing any
# further arguments to CMake's configure step. VARN_WERROR=ON in the
# environment makes every compiler warning an error (CI sets it).
# VARN_JOBS sets the parallel compile jobs (default: every core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$root/build"}
shift || true
if [ ! -f "$dir/build.ninja" ]; then
  launcher=()
  # ccache keeps rebuilds of other checkouts and of the sanitizer tree cheap;
  # paths below the checkout's parent hash alike, so worktrees share hits.
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")}
  fi
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DVARN_WERROR="${VARN_WERROR:-OFF}" "$@" >/dev/null
fi
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")}
cmake --build "$dir" -- -j"${VARN_JOBS:-$(nproc)}"
