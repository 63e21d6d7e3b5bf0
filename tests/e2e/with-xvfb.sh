#!/usr/bin/env bash
# Runs a command under an X server of its own (lib.sh's under_xvfb), for programs that are not
# scripts of this folder: the test programs ctest starts, the Wine programs, the tools. With
# --leak-check the command runs with the leak settings of the toolkit's test programs
# (lib.sh's leak_checked).
#
#   with-xvfb.sh [--leak-check] COMMAND [ARGUMENT...]
set -euo pipefail

source "$(dirname "$(realpath "$0")")/lib.sh"

if [[ "${1:-}" == "--leak-check" ]]; then
    shift
    under_xvfb leak_checked "$@"
else
    under_xvfb "$@"
fi
