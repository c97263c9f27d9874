#!/usr/bin/env bash
# Builds the project with sanitizers in its own folder and runs tests under them.
#
#   bash scripts/sanitize.sh asan [ctest args...]   ASan + UBSan, build-asan/, the whole suite
#   bash scripts/sanitize.sh tsan [ctest args...]   TSan, build-tsan/, transport and client suites
#
# Reports from inside Qt and system libraries are silenced by scripts/sanitizers/*.supp; nothing
# of ours is. Extra ctest arguments (e.g. -R test_transport) narrow the run.
#   BUILD_JOBS     parallel compile jobs (default 2)
#   BUILD_TARGETS  build only these targets (with -R to run only their tests)
#   TEST_JOBS      parallel test processes (default 2)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-}"
shift || true
supp="$here/scripts/sanitizers"

case "$mode" in
asan)
    build_dir="$here/build-asan"
    sanitize="address;undefined"
    ;;
tsan)
    build_dir="$here/build-tsan"
    sanitize="thread"
    # The transport and the service client: the code that crosses threads.
    tsan_tests=(test_pipe_unix test_transport test_channels test_rpc_client)
    ;;
*)
    echo "usage: $0 asan|tsan [ctest args...]" >&2
    exit 2
    ;;
esac

# The packages are the normal build's (scripts/setup.sh installs them); gcc ships the sanitizers.
if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S "$here" -B "$build_dir" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DVELTRANE_SANITIZE=$sanitize"
fi
start=$(date +%s)
if [ -n "${BUILD_TARGETS:-}" ]; then
    # shellcheck disable=SC2086
    cmake --build "$build_dir" -j "${BUILD_JOBS:-2}" --target $BUILD_TARGETS
elif [ "$mode" = asan ]; then
    cmake --build "$build_dir" -j "${BUILD_JOBS:-2}"
else
    # Only the suites that run here, and what they start.
    cmake --build "$build_dir" -j "${BUILD_JOBS:-2}" --target "${tsan_tests[@]}"
fi
echo "sanitize: build took $(($(date +%s) - start)) s"

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=0:check_initialization_order=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp"

start=$(date +%s)
status=0
if [ "$mode" = asan ]; then
    ctest --test-dir "$build_dir" --output-on-failure -j "${TEST_JOBS:-2}" --timeout 1500 "$@" || status=$?
else
    ctest --test-dir "$build_dir" --output-on-failure -j "${TEST_JOBS:-2}" --timeout 900 \
        -R "^($(IFS='|'; echo "${tsan_tests[*]}"))\$" "$@" || status=$?
fi
echo "sanitize: $mode tests took $(($(date +%s) - start)) s"
exit "$status"
