#!/usr/bin/env bash
# Sets up and builds the benchmarks (in build-bench/ unless BUILD_DIR says otherwise), then runs
# them all and prints their figures:
#   bench_app             start-up, memory, idle CPU and connect cycles, each beside the floor
#                         (a minimal Qt Quick program measured by the same harness)
#   bench_service_link    incoming bytes to completed requests, small-request round trip,
#                         node lists of 200 and 1000 nodes with and without the pipe's pauses
#   bench_map_clustering  grouping of 100, 1000 and 5000 nodes
#   bench_map_frame       frame time of a scripted pan and zoom
#   bench_hostile_service a silent service (watchdog), an endless line (resident memory) and a
#                         flood of 5,000 route events followed by Disconnect
#   bench_long_use        resident memory after many scripted sessions (sign-in, connect, map
#                         zoom, language, sign-out) on a real X display (xcb, Mesa; its own
#                         Xvfb without DISPLAY), beside the floor on the same display
#   bench_cli             `veltrane status` beside a floor making the same requests, and the
#                         command line's memory beside a bare Qt Core program
# Run it on an otherwise idle machine: every figure is wall or CPU time.
#
#   scripts/bench.sh [--quick]      --quick: 3 start-up runs, 5 s idle, 10 cycles, 3 watchdog
#                                   runs, 30 s of endless line, 2 flood runs, 6 long-use cycles
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export BUILD_DIR="${BUILD_DIR:-$here/build-bench}"
export VELTRANE_CMAKE_ARGS="-DVELTRANE_BUILD_BENCH=ON ${VELTRANE_CMAKE_ARGS:-}"
bash "$here/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen

runs=10
if [ "${1:-}" = "--quick" ]; then
    runs=3
    export BENCH_IDLE_SECONDS=5 BENCH_CYCLES=10 BENCH_WATCHDOG_RUNS=3 BENCH_ENDLESS_SECONDS=30 BENCH_FLOOD_RUNS=2
    export BENCH_LONG_USE_CYCLES=6
fi

echo "== The program beside the floor"
"$BUILD_DIR/bench/bench_app" --runs "$runs" 2>/dev/null
for bench in bench_service_link bench_map_clustering bench_map_frame; do
    echo
    echo "== $bench"
    "$BUILD_DIR/bench/$bench" --benchmark_counters_tabular=true 2>/dev/null
done
echo
echo "== The command line beside its floors"
"$BUILD_DIR/bench/bench_cli" --runs "$runs" 2>/dev/null
echo
echo "== bench_hostile_service"
"$BUILD_DIR/bench/bench_hostile_service" 2>/dev/null
echo
echo "== bench_long_use"
"$BUILD_DIR/bench/bench_long_use" 2>/dev/null
