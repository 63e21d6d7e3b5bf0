#!/usr/bin/env bash
# The layer check fails on a forbidden include, a window header included by another window and
# a loop in the allowed arrows, and passes the repository's own tree.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
check="$here/tools/check-layers.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

bash "$check" >/dev/null || { echo "FAIL: the repository's tree does not pass"; exit 1; }

tree() {  # a small tree: the repository's rules, a game and a login source
    rm -rf "$work/src"
    mkdir -p "$work/src/game" "$work/src/login" "$work/src/app"
    cp "$here/src/layers.txt" "$work/src/"
    echo '#include "app/Text.h"' >"$work/src/game/GamePage.cpp"
    echo '#include "game/GamePage.h"' >"$work/src/login/Tkplloginfrm.cpp"
}
expect_fail() {  # label, expected text
    local out
    if out="$(bash "$check" "$work" 2>&1)"; then
        echo "FAIL: $1 passed the check"
        exit 1
    fi
    [[ "$out" == *"$2"* ]] || { echo "FAIL: $1: $out"; exit 1; }
    echo "ok: $1"
}

tree
bash "$check" "$work" >/dev/null || { echo "FAIL: an allowed tree fails"; exit 1; }
echo "ok: allowed arrows pass"

tree
echo '#include "login/GameBoot.h"' >>"$work/src/game/GamePage.cpp"
expect_fail "game includes login" "game may not include login"

tree
echo '#include "login/TDLGBG.h"' >>"$work/src/login/Tkplloginfrm.cpp"
expect_fail "a window includes another window's header" "includes the window header login/TDLGBG.h"

tree
sed -i 's/^app: platform$/app: platform login/' "$work/src/layers.txt"
expect_fail "a loop in the arrows" "form a loop"

tree
mkdir -p "$work/src/extra" && echo '' >"$work/src/extra/New.cpp"
expect_fail "a folder without rules" "no entry in src/layers.txt"
