#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test: Linux (AddressSanitizer and
# UndefinedBehaviorSanitizer, end-to-end under Xvfb), the Windows build under Wine, formatting,
# a short run of every fuzz target, and the rule that subsystems stay free of toolkit headers.
# Its last lines name every skipped and failed test and count the cases and checks that ran;
# a skip outside tests/allowed-skips.txt fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh

# Runs a test preset. Each GoogleTest program writes its cases' results to gtest-results/, each
# end-to-end script its checks to e2e-checks.txt, ctest its entries to ctest-results.xml; the
# summary at the end reads them, so the results of an earlier run go first.
run_tests() {
    local build="build/$1"
    rm -rf "$build/gtest-results" "$build/e2e-checks.txt" "$build/ctest-results.xml"
    HXZ_CHECKS_FILE="$PWD/$build/e2e-checks.txt" ctest --preset "$1" --output-junit ctest-results.xml
}

echo "== Source checks"
bash tools/check-sources.sh

echo "== Linux build and tests"
cmake --preset linux >/dev/null
cmake --build --preset linux
status=0
run_tests linux || status=1

echo "== Fuzz targets, a few seconds each"
bash tools/fuzz.sh --short

echo "== Windows build and tests (Wine)"
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$PWD/build/wineprefix}"
cmake --preset windows >/dev/null
cmake --build --preset windows
if ! [[ -d "$WINEPREFIX/drive_c" ]]; then
    wineboot --init >/dev/null 2>&1 || true
fi
run_tests windows || status=1
wineserver -k >/dev/null 2>&1 || true

# Skipped and failed tests by name, each skip held to tests/allowed-skips.txt, and the totals.
bash tools/test-summary.sh linux build/linux windows build/windows || status=1
exit "$status"
