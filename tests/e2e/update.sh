#!/usr/bin/env bash
# Self-update end to end: launcher A runs from a folder of its own while the demo platform
# publishes B (A's program with bytes appended, so its CRC-32 differs and it still runs), signed
# with the demo key.
#
# Policy 2: A downloads, verifies and stores B, the swap script replaces A's file and starts B,
# and B finds itself current. Policy 0: A asks; Cancel keeps A running and unchanged; quitting
# swaps; the next start is B, current, with nothing pending in the parameter file.
#
#   update.sh LAUNCHER DEMO_PLATFORM
#   update.sh --inside LAUNCHER DEMO_PLATFORM WORK   the part under xvfb-run
set -euo pipefail

source "$(dirname "$(realpath "$0")")/lib.sh"

if [[ "${1:-}" != "--inside" ]]; then
    launcher=$(realpath "${1:?launcher path}")
    demo=$(realpath "${2:?demo platform path}")
    require_tools xvfb-run xdotool xwininfo openssl
    require_free_demo_ports
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    export WEBKIT_DISABLE_DMABUF_RENDERER=1
    report_leaks "$work"
    unset XDG_DESKTOP_DIR XDG_CONFIG_HOME
    under_xvfb bash "$0" --inside "$launcher" "$demo" "$work"
    exit $?
fi

launcher=$2
demo=$3
work=$4
demo_pid=
cleanup() {
    [[ -n "$demo_pid" ]] && kill -KILL "$demo_pid" 2>/dev/null
    # Every launcher of this test runs from a program file below $work.
    local p exe
    for p in /proc/[0-9]*; do
        exe=$(readlink "$p/exe" 2>/dev/null) || continue
        [[ "$exe" == "$work"/* ]] && kill -KILL "${p#/proc/}" 2>/dev/null
    done
    true
}
trap cleanup EXIT

# Bounded polls of about $limit tenths of a second (default 60 s; times E2E_POLL_SCALE).
poll() {
    local limit=$((${POLL_LIMIT:-600} * ${E2E_POLL_SCALE:-1})) i
    for ((i = 0; i < limit; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

cp "$launcher" "$work/b"
printf '\nrelease B\n' >>"$work/b"

start_demo() {
    "$demo" --publish "$work/b" --version 1.0.9.0 --policy "$1" --log "$work/demo-$1.log" \
        >"$work/demo.out" 2>"$work/demo.err" &
    demo_pid=$!
    poll grep -q '^listening ' "$work/demo.out" || fail "demo platform did not start: $(cat "$work/demo.err")"
}
stop_demo() {
    kill -TERM "$demo_pid"
    wait "$demo_pid" || true
    demo_pid=
}

# A in a folder of its own, under a program file name no other test uses (the script ends
# every process of that name).
install_a() {
    mkdir -p "$work/$1"/{prog,tmp,data,home,cwd}
    chmod 700 "$work/$1/tmp"
    cp "$launcher" "$work/$1/prog/$1"
}
run_a() {
    (
        enter_home "$work/$1"
        exec "$work/$1/prog/$1" >>"$work/$1/out" 2>>"$work/$1/err"
    ) &
    started=$!
}
log_of() { echo "$work/$1/tmp/aa_updateself_6072hxz_log.txt"; }
# What a launcher leaves to read after a failure: its log, then its error output.
trail_of() { cat "$(log_of "$1")" "$work/$1/err" 2>/dev/null || true; }
param_of() { echo "$work/$1/tmp/aa_updateself_6072hxz_param.ini"; }
logged_times() { [[ -f "$3" ]] && [[ $(grep -cF -- "$1" "$3") -ge $2 ]]; }
is_b() { cmp -s "$work/$1/prog/$1" "$work/b"; }
running_from() {
    local p
    for p in /proc/[0-9]*; do
        [[ "$(readlink "$p/exe" 2>/dev/null)" == "$1" ]] && echo "${p#/proc/}"
    done
    true
}
current_and_settled() {
    local text
    text=$(tr -d '\r' <"$(param_of "$1")")
    grep -q '^forcecopy=0$' <<<"$text" && grep -q '^lastupdatetmp=$' <<<"$text"
}
box() {
    local id
    for id in $(xdotool search --name '^提示$' 2>/dev/null); do
        xwininfo -id "$id" 2>/dev/null | grep -q IsViewable && echo "$id" && return 0
    done
    return 1
}

# --- Policy 2: replaced and restarted without a question.
name=hxz-e2e-upd-two
start_demo 2
install_a "$name"
run_a "$name"
poll is_b "$name" || fail "policy 2: the program was not replaced: $(trail_of "$name")"
poll logged_times "版本更新结果:2:版本检查通过" 1 "$(log_of "$name")" ||
    fail "policy 2: B did not start and find itself current: $(trail_of "$name")"
grep -qF "新版本下载完成:" "$(log_of "$name")" || fail "policy 2: no verified download logged"
current_and_settled "$name" || fail "policy 2: parameter file: $(cat "$(param_of "$name")")"
[[ -n "$(running_from "$work/$name/prog/$name")" ]] || fail "policy 2: B is not running"
ls "$work/$name/tmp"/aa_*.zelkor.tmp >/dev/null 2>&1 && fail "policy 2: downloads were left behind"
kill -TERM $(running_from "$work/$name/prog/$name")
stop_demo

# --- Policy 0: asked; Cancel keeps A; quitting swaps; the next start is B and current.
name=hxz-e2e-upd-zero
start_demo 0
install_a "$name"
run_a "$name"
a=$started
poll box >/dev/null || fail "policy 0: no question box: $(trail_of "$name")"
xdotool windowfocus --sync "$(box)"
xdotool key Escape
poll bash -c "! xdotool search --name '^提示$' >/dev/null 2>&1 || ! xwininfo -id $(box 2>/dev/null || echo 0) 2>/dev/null | grep -q IsViewable" || true
kill -0 "$a" 2>/dev/null || fail "policy 0: Cancel ended the launcher"
cmp -s "$work/$name/prog/$name" "$launcher" || fail "policy 0: Cancel replaced the program"
tr -d '\r' <"$(param_of "$name")" | grep -q '^forcecopy=1$' || fail "policy 0: no pending swap recorded"
kill -TERM "$a"
wait "$a" || true
poll is_b "$name" || fail "policy 0: quitting did not swap: $(trail_of "$name")"
grep -qF "doCopyOnExit()" "$(log_of "$name")" || fail "policy 0: no swap at exit logged"
[[ -z "$(running_from "$work/$name/prog/$name")" ]] || fail "policy 0: the swap at exit started B"
run_a "$name"
b=$started
poll logged_times "版本更新结果:2:版本检查通过" 1 "$(log_of "$name")" ||
    fail "policy 0: B's start did not find itself current: $(trail_of "$name")"
current_and_settled "$name" || fail "policy 0: parameter file: $(cat "$(param_of "$name")")"
kill -TERM "$b"
wait "$b" || true
stop_demo
echo "self-update end to end: all checks passed"
