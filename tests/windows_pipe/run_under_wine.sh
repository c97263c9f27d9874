#!/usr/bin/env bash
# Runs the cross-built Windows pipe test under Wine, in a Wine prefix of its own.
#
#   run_under_wine.sh TEST_EXE PREFIX_DIR [CASE...]
#
# Fails (never skips) when the tool chain or Wine is missing: a test that cannot run has not
# passed.
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: $0 TEST_EXE PREFIX_DIR [CASE...]" >&2
    exit 2
fi
exe="$1"
prefix="$2"
shift 2

install_hint="install the Debian packages g++-mingw-w64-x86-64, wine and wine64 (scripts/setup.sh does), then configure and build again"
if [ ! -f "$exe" ]; then
    if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1; then
        echo "test_windows_pipe: FAILED: $exe was not built because the mingw-w64 cross compiler (x86_64-w64-mingw32-g++-posix) is missing; $install_hint" >&2
    else
        echo "test_windows_pipe: FAILED: $exe was not built; build the target test_windows_pipe_exe (configure again if the cross compiler was installed after the last configure)" >&2
    fi
    exit 1
fi
if ! command -v wine >/dev/null 2>&1; then
    echo "test_windows_pipe: FAILED: wine is missing, so $exe cannot run; $install_hint" >&2
    exit 1
fi

export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would only be asked for.
export WINEDLLOVERRIDES="mscoree,mshtml="
# A console program; Wine needs no display for it.
unset DISPLAY WAYLAND_DISPLAY

# Wine's server outlives the test by a few seconds; with the output in files it does not keep
# the caller's pipes open, so ctest need not wait for it.
mkdir -p "$prefix"
if [ ! -f "$prefix/system.reg" ]; then
    echo "test_windows_pipe: creating the Wine prefix $prefix (first run only)"
    start=$(date +%s)
    if ! timeout --kill-after=10 240 wine wineboot --init >"$prefix.init.log" 2>&1; then
        echo "test_windows_pipe: FAILED: wineboot could not create the prefix:" >&2
        cat "$prefix.init.log" >&2
        exit 1
    fi
    echo "test_windows_pipe: prefix ready after $(($(date +%s) - start)) s"
fi

output="$prefix.out.log"
status=0
timeout --kill-after=10 240 wine "$exe" "$@" >"$output" 2>&1 || status=$?
cat "$output"
if [ "$status" -ne 0 ]; then
    echo "test_windows_pipe: FAILED with exit status $status" >&2
fi
exit "$status"
