#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test: Linux (AddressSanitizer and
# UndefinedBehaviorSanitizer, end-to-end under Xvfb), the Windows build under Wine, formatting
# and the rule that subsystems stay free of toolkit headers.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh

echo "== Source checks"
bash tools/check-sources.sh

echo "== Linux build and tests"
cmake --preset linux >/dev/null
cmake --build --preset linux
ctest --preset linux

echo "== Windows build and tests (Wine)"
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$PWD/build/wineprefix}"
cmake --preset windows >/dev/null
cmake --build --preset windows
if ! [[ -d "$WINEPREFIX/drive_c" ]]; then
    wineboot --init >/dev/null 2>&1 || true
fi
ctest --preset windows
wineserver -k >/dev/null 2>&1 || true
echo "== All tests passed"
