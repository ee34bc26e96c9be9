#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over the client's and the demo
# backend's own sources, with the compile commands of the given build folder
# (default: build); fails on any finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
# GCC's -fcoroutines is not a flag clang knows (C++20 implies coroutines there).
ninja -C "$build" -t compdb | sed 's/ -fcoroutines//g' >"$build/compile_commands.json"
mapfile -t files < <(cd "$root" && git ls-files -- 'client/*.cpp' 'demo_backend/*.cpp' | grep -v '/tests/')
cd "$root"
# Colour codes stripped, so that the findings can be found in the log.
run-clang-tidy -quiet -p "$build" -j "$(nproc)" "${files[@]/#/$root/}" 2>&1 | sed 's/\x1b\[[0-9;]*m//g' >"$build/tidy.log" || true
if grep -E '(warning|error): ' "$build/tidy.log" >/dev/null; then
  grep -E -A3 '(warning|error): ' "$build/tidy.log" >&2
  echo "clang-tidy: findings above (full log: $build/tidy.log)." >&2
  exit 1
fi
echo "clang-tidy: ${#files[@]} files clean."
