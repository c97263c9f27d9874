#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 14, ASan + UBSan) in build-fuzz/ and runs them.
#
#   bash scripts/fuzz.sh                 every target, 1,000,000 inputs each
#   bash scripts/fuzz.sh fuzz_envelope   one target
#   bash scripts/fuzz.sh all 50000       every target, 50,000 inputs each
#
# Each target starts from its committed seeds in fuzz/corpus/<target>/ and keeps what it finds
# in build-fuzz/corpus/<target>/; a crash, leak, hang (over FUZZ_TIMEOUT seconds for one input)
# or UB report stops the run and leaves the input in build-fuzz/findings/<target>/.
#   FUZZ_TIMEOUT   seconds allowed for one input (default 10)
#   FUZZ_MAX_LEN   largest input in bytes (default 4096; the map document target gets 16 times)
#   BUILD_JOBS     parallel compile jobs (default 2)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$here/build-fuzz"
target="${1:-all}"
runs="${2:-1000000}"
timeout="${FUZZ_TIMEOUT:-10}"
max_len="${FUZZ_MAX_LEN:-4096}"

# The fuzz build's own packages, on top of what scripts/setup.sh installs.
packages=(clang-14 libclang-rt-14-dev llvm-14)
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if ((${#missing[@]})); then
    echo "fuzz: installing ${missing[*]}"
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S "$here" -B "$build_dir" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++-14 \
        -DVELTRANE_BUILD_FUZZ=ON \
        -DVELTRANE_BUILD_TESTS=OFF
fi

all_targets=(fuzz_line_cutter fuzz_envelope fuzz_procedures fuzz_service_errors fuzz_records
    fuzz_locale_tag fuzz_map_document fuzz_map_path)
if [ "$target" = all ]; then
    targets=("${all_targets[@]}")
else
    targets=("$target")
fi
cmake --build "$build_dir" -j "${BUILD_JOBS:-2}" --target "${targets[@]}"

export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

summary=()
status=0
for t in "${targets[@]}"; do
    corpus="$build_dir/corpus/$t"
    findings="$build_dir/findings/$t"
    mkdir -p "$corpus" "$findings"
    len="$max_len"
    [ "$t" = fuzz_map_document ] && len=$((max_len * 16))
    echo "fuzz: $t, $runs inputs"
    start=$(date +%s)
    rc=0
    # -detect_leaks is on, -timeout bounds one input, -rss_limit_mb bounds the process.
    (cd "$findings" && "$build_dir/fuzz/$t" -runs="$runs" -timeout="$timeout" -max_len="$len" \
        -rss_limit_mb=2048 -detect_leaks=1 -print_final_stats=1 -artifact_prefix="$findings/" \
        "$corpus" "$here/fuzz/corpus/$t") >"$build_dir/findings/$t.log" 2>&1 || rc=$?
    seconds=$(($(date +%s) - start))
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build_dir/findings/$t.log" |
        grep -o '[0-9]*$' || echo "?")
    if [ "$rc" -ne 0 ]; then
        status=1
        summary+=("$t: FAILED after $seconds s (log: build-fuzz/findings/$t.log)")
        tail -40 "$build_dir/findings/$t.log"
    else
        summary+=("$t: $execs inputs in $seconds s")
    fi
done
printf 'fuzz: %s\n' "${summary[@]}"
exit "$status"
