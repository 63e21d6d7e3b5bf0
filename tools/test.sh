#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test: Linux (AddressSanitizer and
# UndefinedBehaviorSanitizer, end-to-end under Xvfb), the Windows build under Wine, formatting,
# a short run of every fuzz target, and the rule that subsystems stay free of toolkit headers.
# Its last lines name every skipped and failed test and count the cases and checks that ran;
# a skip outside tests/allowed-skips.txt fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

# How long each part took, printed before the summary.
timings=()
phase_start=$SECONDS
phase_done() {
    timings+=("$(printf '%-44s %4d s' "$1" $((SECONDS - phase_start)))")
    phase_start=$SECONDS
}

bash tools/deps.sh
phase_done "tools/deps.sh"

# Runs a test preset, with further ctest options. Each GoogleTest program writes its cases'
# results to gtest-results/, each end-to-end script its checks to e2e-checks.txt, ctest its
# entries to ctest-results.xml; the summary at the end reads them, so the results of an earlier
# run go first.
run_tests() {
    local build="build/$1"
    rm -rf "$build/gtest-results" "$build/e2e-checks.txt" "$build/ctest-results.xml"
    HXZ_CHECKS_FILE="$PWD/$build/e2e-checks.txt" ctest --preset "$@" --output-junit ctest-results.xml
}

echo "== Source checks"
bash tools/check-sources.sh
phase_done "source checks"

echo "== Linux build"
cmake --preset linux >/dev/null
cmake --build --preset linux
phase_done "Linux build"

# The Windows program and the fuzz targets are built beside the Linux tests, at the lowest CPU
# priority: the tests wait on timers and servers much of the time, and take the processor
# first whenever they need it. The two builds share nothing with the Linux build folder.
echo "== Windows build and fuzz targets' build, beside the Linux tests (build/side-builds.log)"
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$PWD/build/wineprefix}"
mkdir -p build
nice -n 19 bash -c 'cmake --preset windows >/dev/null && cmake --build --preset windows &&
    cmake --preset fuzz >/dev/null && cmake --build --preset fuzz' >build/side-builds.log 2>&1 &
side_builds=$!

echo "== Linux tests"
status=0
# Entries that share nothing run side by side; those that need the demo profile's ports take
# them one at a time (their RESOURCE_LOCK), and each has an X server of its own.
run_tests linux --parallel 2 || status=1
phase_done "Linux tests (beside the two builds)"

if ! wait "$side_builds"; then
    tail -n 60 build/side-builds.log
    echo "FAIL: the Windows build or the fuzz targets' build failed (build/side-builds.log)"
    exit 1
fi
phase_done "rest of the Windows and fuzz builds"

echo "== Fuzz targets, a few seconds each"
bash tools/fuzz.sh --short
phase_done "fuzz targets"

echo "== Windows tests (Wine)"
if ! [[ -d "$WINEPREFIX/drive_c" ]]; then
    wineboot --init >/dev/null 2>&1 || true
fi
run_tests windows || status=1
wineserver -k >/dev/null 2>&1 || true
phase_done "Windows tests"

echo "== Time taken"
printf '%s\n' "${timings[@]}"
printf '%-44s %4d s\n' "whole command" "$SECONDS"

# Skipped and failed tests by name, each skip held to tests/allowed-skips.txt, and the totals.
bash tools/test-summary.sh linux build/linux windows build/windows || status=1
exit "$status"
