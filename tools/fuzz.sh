#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz", build/fuzz) and runs each one.
#   tools/fuzz.sh            the long run: 10 000 000 executions per target
#   tools/fuzz.sh --short    a few seconds per target, as the test run does
#   tools/fuzz.sh --runs N [--seconds S] [--jobs J] [target...]
#                            N executions (or S seconds) per target, J processes each
# New inputs go to build/fuzz/corpus/<target>, seeded from fuzz/corpus/<target>; a crash leaves
# its input in build/fuzz/artifacts/ and ends the script with an error.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=10000000
seconds=0
jobs=1
targets=()
while (($#)); do
    case "$1" in
        --short) runs=2000000; seconds=5 ;;
        --runs) runs="$2"; shift ;;
        --seconds) seconds="$2"; shift ;;
        --jobs) jobs="$2"; shift ;;
        *) targets+=("$1") ;;
    esac
    shift
done
if ((${#targets[@]} == 0)); then
    mapfile -t targets < <(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
fi

cmake --preset fuzz >/dev/null
mkdir -p build/fuzz
if ! cmake --build --preset fuzz >build/fuzz/build.log 2>&1; then
    tail -n 40 build/fuzz/build.log
    exit 1
fi

# The targets write their files under the temporary folder; a memory-backed one keeps the
# settings target's synced file writes off the disk, which makes it several times faster.
scratch_root=/dev/shm
if [[ ! -d "$scratch_root" || ! -w "$scratch_root" ]]; then
    scratch_root="${TMPDIR:-/tmp}"
fi
scratch=$(mktemp -d "$scratch_root/hxz-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

mkdir -p build/fuzz/artifacts
status=0
for target in "${targets[@]}"; do
    work="build/fuzz/corpus/$target"
    mkdir -p "$work"
    options=(-runs="$runs" -max_len=8192 -artifact_prefix="build/fuzz/artifacts/$target-"
             -print_final_stats=1)
    if ((seconds > 0)); then
        options+=(-max_total_time="$seconds")
    fi
    if ((jobs > 1)); then
        options+=(-fork="$jobs")
    fi
    log="build/fuzz/$target.log"
    if TMPDIR="$scratch" "build/fuzz/fuzz/$target" "${options[@]}" "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
        executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
        echo "$target: ${executed:-?} executions, no fault"
    else
        echo "$target: FAULT (see $log and build/fuzz/artifacts/)"
        tail -n 30 "$log"
        status=1
    fi
done
exit "$status"
