#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs them for the
# given number of seconds in all (default 60), each starting from its seeds:
# the client's answers and messages (fuzz/corpus) get half of the time, the
# combined feed's pages and live trades (fuzz/corpus_feed) a sixth, the name a
# saved screenshot is offered under (fuzz/corpus_save_name) a sixth, the demo
# backend's requests (fuzz/corpus_backend) the rest.
# Fails on any crash, leak, sanitizer report or time-out; the input that caused
# it is left in build-fuzz/findings/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
dir="$root/build-fuzz"
if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVARN_FUZZ=ON -DVARN_BUILD_TESTS=OFF -DVARN_BUILD_DEMO_BACKEND=OFF >/dev/null
fi
cmake --build "$dir" --target fuzz_wire fuzz_feed fuzz_backend_request fuzz_save_name -- -j"$(nproc)"

findings="$dir/findings"
mkdir -p "$findings"
corpus=$(mktemp -d "${TMPDIR:-/tmp}/varn-fuzz.XXXXXX")
trap 'rm -rf "$corpus"' EXIT
mkdir -p "$corpus/wire" "$corpus/feed" "$corpus/backend" "$corpus/save_name"
feed_seconds=$((seconds / 6 > 0 ? seconds / 6 : 1))
save_name_seconds=$((seconds / 6 > 0 ? seconds / 6 : 1))
wire_seconds=$((seconds / 2 > 0 ? seconds / 2 : 1))
backend_seconds=$((seconds - wire_seconds - feed_seconds - save_name_seconds > 0 ? seconds - wire_seconds - feed_seconds - save_name_seconds : 1))

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
"$dir/fuzz/fuzz_wire" -dict="$root/fuzz/wire.dict" -max_total_time="$wire_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$findings/" "$corpus/wire" "$root/fuzz/corpus"
"$dir/fuzz/fuzz_feed" -max_total_time="$feed_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$findings/" "$corpus/feed" "$root/fuzz/corpus_feed"
"$dir/fuzz/fuzz_backend_request" -max_total_time="$backend_seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$findings/" "$corpus/backend" "$root/fuzz/corpus_backend"
"$dir/fuzz/fuzz_save_name" -max_total_time="$save_name_seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$findings/" "$corpus/save_name" "$root/fuzz/corpus_save_name"
