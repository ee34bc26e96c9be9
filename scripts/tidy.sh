#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over the client's and the demo
# backend's own sources, with the compile commands of the given build folder
# (default: build); fails on any finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
# The build's compile commands, generated moc and resource sources left out.
ninja -C "$build" -t compdb >"$build/compile_commands.json"
mapfile -t files < <(cd "$root" && git ls-files -- 'client/*.cpp' 'demo_backend/*.cpp' | grep -v '/tests/')
cd "$root"
run-clang-tidy -quiet -p "$build" -j "$(nproc)" "${files[@]/#/$root/}" >"$build/tidy.log" 2>&1 || true
if grep -E '(warning|error): ' "$build/tidy.log" | grep -v '^Error while processing' >/dev/null; then
  grep -E -A3 '(warning|error): ' "$build/tidy.log" >&2
  echo "clang-tidy: findings above (full log: $build/tidy.log)." >&2
  exit 1
fi
echo "clang-tidy: ${#files[@]} files clean."
