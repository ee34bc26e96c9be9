#!/usr/bin/env bash
# Runs the benchmark suite and prints one table. Every figure is a ratio against
# a reference measured in the same run, so the table compares across machines.
#   bench/run.sh            the whole suite (a few minutes)
#   bench/run.sh --quick    smaller bursts, for a first look
#   VARN_BENCH_ONLY=regex   only the scenarios whose names match (start, memory,
#                           viewerhuge, ...), for a closer look at a few
# It builds its own programs first, runs under Xvfb when no display is set, with
# Qt Quick's software renderer, inside the tests' private keyring.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VARN_BUILD_DIR:-"$root/build"}

if [ "${VARN_BENCH_INNER:-}" != 1 ]; then
  "$root/scripts/setup.sh"
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build" --target varn-client varn-bench-client varn-bench-floor varn-bench-bare \
  varn-bench-launch varn-bench-server varn-bench-merge varn-bench-arrivals >/dev/null
  export VARN_BENCH_INNER=1 QT_QUICK_BACKEND=software QT_QUICK_CONTROLS_STYLE=Material
  if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$root/tests/with_keyring.sh" "$0" "$@"
  fi
  exec "$root/tests/with_keyring.sh" "$0" "$@"
fi

quick=0
[ "${1:-}" = --quick ] && quick=1
client="$build/bench/varn-bench-client"
floor="$build/bench/varn-bench-floor"
bare="$build/bench/varn-bench-bare"
results=$(mktemp)
trap 'rm -f "$results"' EXIT

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

wanted() { [ -z "${VARN_BENCH_ONLY:-}" ] || [[ $1 =~ ^(${VARN_BENCH_ONLY})$ ]]; }

# One scenario in a process of its own; its "BENCH name value" lines are kept
# under the given prefix.
run() {
  local prefix=$1
  shift
  wanted "$prefix" || return 0
  local out
  if ! out=$("$@" 2>&1 >/dev/null); then
    echo "bench: $prefix failed: $(echo "$out" | grep -E 'BENCH-FAILED' || echo "$out" | tail -3)" >&2
    return 0
  fi
  echo "$out" | awk -v p="$prefix" '$1 == "BENCH" { print p "." $2, $3 }' >>"$results"
}

# Start to first frame: the median of several starts, alternating, so every
# program sees the same warm caches. The client is the real varn-client, with
# nothing stored; the references are a bare Qt Quick window and the minimal
# Material window.
starts=${VARN_BENCH_STARTS:-7}
wanted start || starts=0
launch="$build/bench/varn-bench-launch"
client_times=()
floor_times=()
bare_times=()
for _ in $(seq 1 "$starts"); do
  bare_times+=($("$launch" "$bare" 2>/dev/null || echo 0))
  floor_times+=($("$launch" "$floor" start 2>/dev/null || echo 0))
  client_times+=($("$launch" "$build/client/varn-client" 2>/dev/null || echo 0))
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "bare.start_ms $(median "${bare_times[@]}")" >>"$results"
echo "floor.start_ms $(median "${floor_times[@]}")" >>"$results"
echo "client.start_ms $(median "${client_times[@]}")" >>"$results"
[ -n "${VARN_BENCH_VERBOSE:-}" ] && echo "starts: bare ${bare_times[*]}; floor ${floor_times[*]}; client ${client_times[*]}" >&2

run floor "$floor" memory
run client "$client" memory
if [ $quick = 1 ]; then
  run append1 "$client" append 5000
  run append2 "$client" append 10000
  run burst1 "$client" announce 100
  run burst2 "$client" announce 1000
else
  run append1 "$client" append 20000
  run append2 "$client" append 40000
  run burst1 "$client" announce 1000
  run burst2 "$client" announce 10000
fi
run cardsmall "$client" card small
run cardbig "$client" card big
run viewersmall "$client" viewer small
run viewerbig "$client" viewer big
run viewerhuge "$client" viewer huge
run naturalsmall "$client" natural small
run naturalhuge "$client" natural huge
run stepsmall "$client" step small
run stepbig "$client" step big
run merge "$build/bench/varn-bench-merge"
run arrivals "$build/bench/varn-bench-arrivals"

awk '
  { v[$1] = $2 }
  function f(k) { return (k in v) ? v[k] : "" }
  function ratio(a, b) { return (f(a) != "" && f(b) != "" && f(b) + 0 != 0) ? sprintf("x%.2f", f(a) / f(b)) : "n/a" }
  function row(what, figure, reference) { printf "| %s | %s | %s |\n", what, figure, reference }
  END {
    print "| What | Figure | Against |"
    print "|---|---|---|"
    row("Start to first frame, login form", ratio("client.start_ms", "bare.start_ms"),
        sprintf("bare Qt Quick window (%d ms vs %d ms)", f("client.start_ms"), f("bare.start_ms")))
    row("Start to first frame, login form", ratio("client.start_ms", "floor.start_ms"),
        sprintf("minimal Material window (%d ms vs %d ms)", f("client.start_ms"), f("floor.start_ms")))
    row("Memory logged in with 25 trades", ratio("client.memory_mib", "floor.memory_mib"),
        sprintf("minimal Material window (%.0f MiB vs %.0f MiB)", f("client.memory_mib"), f("floor.memory_mib")))
    row("Appended trades, messages/s", sprintf("%.0f (%d msgs), %.0f (%d msgs)", f("append1.append_per_second"), f("append1.append_messages"),
        f("append2.append_per_second"), f("append2.append_messages")),
        sprintf("linearity: rate ratio x%.2f", (f("append1.append_per_second") + 0 > 0) ? f("append2.append_per_second") / f("append1.append_per_second") : 0))
    for (i = 1; i <= 2; i++) {
      b = "burst" i
      row(sprintf("%d \"new_trade\" in one burst", f(b ".announce_messages")),
          sprintf("%d requests (%d of every strategy), idle %d ms after the last, %.1f s CPU", f(b ".announce_requests"), f(b ".announce_combined_requests"), f(b ".announce_idle_ms"), f(b ".announce_cpu_s")),
          sprintf("memory %.0f -> %.0f MiB (%s)", f(b ".announce_memory_before_mib"), f(b ".announce_memory_after_mib"),
                  ratio(b ".announce_memory_after_mib", b ".announce_memory_before_mib")))
    }
    row("CPU, 10x the announcements", ratio("burst2.announce_cpu_s", "burst1.announce_cpu_s"), "x10 would be linear")
    for (i = 1; i <= 2; i++) {
      w = (i == 1) ? "card" : "viewer"
      row(sprintf("5600x5600 screenshot in the %s: time to shown", w), ratio(w "big." w "_shown_ms", w "small." w "_shown_ms"),
          sprintf("400x100 (%d ms vs %d ms)", f(w "big." w "_shown_ms"), f(w "small." w "_shown_ms")))
      row(sprintf("5600x5600 screenshot in the %s: longest stall", w), sprintf("%d ms", f(w "big." w "_stall_ms")),
          sprintf("400x100: %d ms", f(w "small." w "_stall_ms")))
      row(sprintf("5600x5600 screenshot in the %s: memory", w), sprintf("%+.0f MiB", f(w "big." w "_memory_mib")),
          sprintf("400x100: %+.0f MiB", f(w "small." w "_memory_mib")))
    }
    row("8000x8000 screenshot in the viewer: peak memory", sprintf("%+.0f MiB", f("viewerhuge.viewer_peak_mib")),
        sprintf("400x100: %+.0f MiB; 5600x5600: %+.0f MiB", f("viewersmall.viewer_peak_mib"), f("viewerbig.viewer_peak_mib")))
    row("8000x8000 screenshot in the viewer: longest stall", sprintf("%d ms", f("viewerhuge.viewer_stall_ms")),
        sprintf("400x100: %d ms", f("viewersmall.viewer_stall_ms")))
    row("8000x8000 screenshot in the viewer: time to its own screen-sized version", ratio("viewerhuge.viewer_sharp_ms", "viewersmall.viewer_sharp_ms"),
        sprintf("400x100 (%d ms vs %d ms)", f("viewerhuge.viewer_sharp_ms"), f("viewersmall.viewer_sharp_ms")))
    row("8000x8000 screenshot zoomed to natural size: peak memory", sprintf("%+.0f MiB", f("naturalhuge.natural_peak_mib")),
        sprintf("400x100: %+.0f MiB", f("naturalsmall.natural_peak_mib")))
    row("8000x8000 screenshot zoomed to natural size: longest stall", sprintf("%d ms", f("naturalhuge.natural_stall_ms")),
        sprintf("400x100: %d ms", f("naturalsmall.natural_stall_ms")))
    row("8000x8000 screenshot zoomed to natural size: time to its detail", ratio("naturalhuge.natural_shown_ms", "naturalsmall.natural_shown_ms"),
        sprintf("400x100 (%d ms vs %d ms)", f("naturalhuge.natural_shown_ms"), f("naturalsmall.natural_shown_ms")))
    for (i = 1; i <= 2; i++) {
      k = (i == 1) ? "small" : "big"
      row(sprintf("A step in the viewer to a screenshot decoded ahead (%s): time to shown", (i == 1) ? "400x100" : "5600x5600"),
          ratio("step" k ".step_shown_ms", "viewer" k ".viewer_sharp_ms"),
          sprintf("opening the viewer on its card, to its own screen-sized version (%d ms vs %d ms; the picture on the card first: %d ms)",
                  f("step" k ".step_shown_ms"), f("viewer" k ".viewer_sharp_ms"), f("viewer" k ".viewer_shown_ms")))
    }
    row("5600x5600 screenshot in the viewer: time to its own screen-sized version", ratio("viewerbig.viewer_sharp_ms", "viewersmall.viewer_sharp_ms"),
        sprintf("400x100 (%d ms vs %d ms)", f("viewerbig.viewer_sharp_ms"), f("viewersmall.viewer_sharp_ms")))
    for (i = 1; i <= 2; i++) {
      n = (i == 1) ? 5000 : 20000
      a = "arrivals.arrivals_" n
      row(sprintf("%d live trades, each in one of %d strategies: to the counts and alerts", n, n),
          sprintf("%.0f ms (%s of reading them)", f(a "_ms"), ratio(a "_ms", a "_reference_ms")),
          sprintf("reading the messages and identities: %.1f ms", f(a "_reference_ms")))
    }
    row("Time per live trade, 20000 strategies against 5000",
        (f("arrivals.arrivals_5000_ms") + 0 > 0) ? sprintf("x%.2f", (f("arrivals.arrivals_20000_ms") / 20000) / (f("arrivals.arrivals_5000_ms") / 5000)) : "n/a",
        "x1 would be linear, x4 quadratic")
    row(sprintf("A reloaded first page merged into %d trades", f("merge.merge_large_rows")),
        sprintf("%.2f ms (%s of a 16 ms frame)", f("merge.merge_large_ms"), sprintf("x%.2f", f("merge.merge_large_ms") / 16)),
        sprintf("into one page: %s (%.3f ms)", ratio("merge.merge_large_ms", "merge.merge_small_ms"), f("merge.merge_small_ms")))
  }' "$results"
