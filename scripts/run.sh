#!/usr/bin/env bash
# Sets up and builds the project, then starts the program.
# The development service veltraned-sim is started first with its demo scenario, unless
# VELTRANE_PIPE_DIR already points at a folder where a service is listening.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$here/build}"
bash "$here/scripts/setup.sh" --run

sim_pid=""
sim="$build_dir/bin/veltraned-sim"
if [ -x "$sim" ] && ! { [ -n "${VELTRANE_PIPE_DIR:-}" ] && [ -S "$VELTRANE_PIPE_DIR/veltraned_tx" ]; }; then
    export VELTRANE_PIPE_DIR="${VELTRANE_PIPE_DIR:-$(mktemp -d /tmp/veltrane-dev.XXXXXX)}"
    "$sim" --pipe-dir "$VELTRANE_PIPE_DIR" \
        --scenario "$here/tools/veltraned_sim/scenarios/demo.json" &
    sim_pid=$!
    trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true' EXIT
    for _ in $(seq 50); do
        [ -S "$VELTRANE_PIPE_DIR/veltraned_tx" ] && break
        sleep 0.1
    done
fi

"$build_dir/bin/veltrane-ilvex" "$@"
