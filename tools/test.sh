#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test: Linux (AddressSanitizer and
# UndefinedBehaviorSanitizer, end-to-end under Xvfb), the Windows build under Wine, formatting,
# a short run of every fuzz target, and the rule that subsystems stay free of toolkit headers.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh

echo "== Source checks"
bash tools/check-sources.sh

echo "== Linux build and tests"
cmake --preset linux >/dev/null
cmake --build --preset linux
ctest --preset linux
linux_tests=$(ctest --preset linux -N | sed -n 's/^Total Tests: //p')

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
ctest --preset windows
windows_tests=$(ctest --preset windows -N | sed -n 's/^Total Tests: //p')
wineserver -k >/dev/null 2>&1 || true
echo "== All tests passed (Linux ${linux_tests}, Windows under Wine ${windows_tests})"
echo "tests: $((linux_tests + windows_tests)) passed, 0 failed"
