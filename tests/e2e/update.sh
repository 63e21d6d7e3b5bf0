#!/usr/bin/env bash
# Self-update end to end: launcher A runs from a folder of its own while the demo platform
# publishes B (A's program with bytes appended, so its CRC-32 differs and it still runs) with a
# release statement signed with the demo key.
#
# Policy 2: the download host sends B slowly; A's log names B's size when the download starts,
# and the bar of the progress window grows between two screenshots a second or more apart. A
# verifies and stores B, the swap script replaces A's file and starts B, and B finds itself
# current and records release 1.0.9.0 as the newest it ran (relver). Policy 0: A asks; Cancel keeps A running and unchanged; quitting swaps; the next
# start is B, current, with nothing pending in the parameter file.
#
# Every launcher the test starts is waited for and must end cleanly; a sanitizer report of any
# launcher, also of B started by the swap script with its output thrown away, fails the test.
#
#   update.sh LAUNCHER DEMO_PLATFORM [OUTPUT_DIR]   (the progress screenshots go to OUTPUT_DIR)
#   update.sh --inside LAUNCHER DEMO_PLATFORM WORK OUTPUT_DIR   the part under its X server
set -euo pipefail

source "$(dirname "$(realpath "$0")")/lib.sh"

if [[ "${1:-}" != "--inside" ]]; then
    launcher=$(realpath "${1:?launcher path}")
    demo=$(realpath "${2:?demo platform path}")
    require_tools Xvfb xauth xdotool xwininfo openssl import convert
    require_free_demo_ports
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    out=${3:-$work/shots}
    mkdir -p "$out"
    out=$(realpath "$out")
    export WEBKIT_DISABLE_DMABUF_RENDERER=1
    report_leaks "$work"
    unset XDG_DESKTOP_DIR XDG_CONFIG_HOME
    under_xvfb bash "$0" --inside "$launcher" "$demo" "$work" "$out"
    exit $?
fi

launcher=$2
demo=$3
work=$4
out=$5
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

# Sanitizer reports land in $work/sanitizer (report_leaks), those of a launcher whose output
# nobody reads included.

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
size=$(stat -c %s "$work/b")

start_demo() {
    "$demo" --publish "$work/b" --version 1.0.9.0 "$@" --log "$work/demo.log" \
        >"$work/demo.out" 2>"$work/demo.err" &
    demo_pid=$!
    poll grep -q '^listening ' "$work/demo.out" || fail "demo platform did not start: $(cat "$work/demo.err")"
}
stop_demo() {
    local status=0
    kill -TERM "$demo_pid"
    wait "$demo_pid" || status=$?
    demo_pid=
    ((status == 0)) || fail "the demo platform ended with status $status: $(cat "$work/demo.err")"
}

# A in a folder of its own, under a program file name no other test or other run of this test
# uses (the swap script ends every process of that name).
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
# B, started after the swap, recorded the release it came with, from the statement the download
# left beside it, and took that statement away.
release_recorded() {
    tr -d '\r' <"$(param_of "$1")" | grep -qx 'relver=1.0.9.0' &&
        ! compgen -G "$work/$1/tmp/aa_*.zelkor.tmp.sig" >/dev/null
}
# The first viewable window with that exact title.
viewable() {
    local id
    for id in $(xdotool search --name "^$1\$" 2>/dev/null); do
        xwininfo -id "$id" 2>/dev/null | grep -q IsViewable && echo "$id" && return 0
    done
    return 1
}
box() { viewable '提示'; }
progress_window() { viewable '自动更新'; }
unmapped() { xwininfo -id "$1" 2>/dev/null | grep -q IsUnMapped; }

no_reports() {
    if compgen -G "$work/sanitizer/*" >/dev/null; then
        fail "$1: sanitizer report: $(cat "$work"/sanitizer/*)"
    fi
}
# Waits for launcher PID, a child of this script, and fails unless it ended with one of the
# statuses given and without a sanitizer report.
ended_with() {
    local pid=$1 what=$2 status=0
    shift 2
    wait "$pid" || status=$?
    no_reports "$what"
    [[ " $* " == *" $status "* ]] || fail "$what: ended with status $status: $(trail_of "$name")"
}
# A launcher the swap script started is no child of this script: it is waited for until gone.
gone() { ! kill -0 "$1" 2>/dev/null; }
# The swap script of launcher NAME has run to its end: it logged its copy and no process runs
# it any more (its command line names the launcher's temporary folder).
swap_script_done() {
    grep -qF "end copy file" "$(log_of "$1")" 2>/dev/null || return 1
    local p
    for p in /proc/[0-9]*; do
        tr '\0' ' ' <"$p/cmdline" 2>/dev/null | grep -qF "$work/$1/tmp/aa_" && return 1
    done
    return 0
}

# Filled length in pixels of the progress window's bar (at 8,32, 319 by 23 pixels, filled in
# blue), from a screenshot of window ID saved to FILE: the columns of the bar with blue in them.
bar_fill() {
    import -window "$1" "$2" 2>/dev/null || return 1
    convert "$2" -crop 319x23+8+32 +repage -fx '(b-r)>0.25' -scale '319x1!' -fx 'u>0.01' \
        -format '%[fx:int(w*mean+0.5)]' info:
}
# The second screenshot: a second or more after the first, with more of the bar filled.
bar_grown() {
    (($(date +%s%N) - first_at >= 1000000000)) || return 1
    second=$(bar_fill "$window" "$out/progress-2.png") || return 1
    ((second > first))
}

# --- Policy 2: replaced and restarted without a question; the download shows its progress.
name=hxz-e2e-upd-two-$$
# About six seconds for B.
start_demo --policy 2 --rate $((size / 6))
install_a "$name"
run_a "$name"
a=$started
# The checksum of A's own file comes first; at the lowest priority it may take a while.
downloading() {
    kill -0 "$a" 2>/dev/null || fail "policy 2: A ended before its download: $(trail_of "$name")"
    logged_times "开始下载:" 1 "$(log_of "$name")"
}
POLL_LIMIT=$((${POLL_LIMIT:-600} * 3)) poll downloading ||
    fail "policy 2: the download did not start: $(trail_of "$name")"
poll progress_window >/dev/null || fail "policy 2: no progress window: $(trail_of "$name")"
window=$(progress_window)
first=$(bar_fill "$window" "$out/progress-1.png") || fail "policy 2: no screenshot of the progress window"
first_at=$(date +%s%N)
poll bar_grown || fail "policy 2: the progress bar stayed at $first pixels: $(trail_of "$name")"
echo "progress bar: $first then $second of 319 pixels ($out/progress-1.png, $out/progress-2.png)"
# The swap script ends A; A may end by itself before the script gets to it.
ended_with "$a" "policy 2: A" 0 137
poll is_b "$name" || fail "policy 2: the program was not replaced: $(trail_of "$name")"
poll logged_times "版本更新结果:2:版本检查通过" 1 "$(log_of "$name")" ||
    fail "policy 2: B did not start and find itself current: $(trail_of "$name")"
begun=$(awk '/开始下载:/ { download = 1 }
             download && /开始下载\(IdHTTPWorkBegin\):/ { sub(/.*IdHTTPWorkBegin\):/, ""); print; exit }' \
    "$(log_of "$name")" | tr -d '\r')
echo "log: 开始下载(IdHTTPWorkBegin):$begun (B has $size bytes)"
[[ "$begun" == "$size" ]] || fail "policy 2: the download started with $begun bytes announced, B has $size"
grep -qF "新版本下载完成:" "$(log_of "$name")" || fail "policy 2: no verified download logged"
current_and_settled "$name" || fail "policy 2: parameter file: $(cat "$(param_of "$name")")"
release_recorded "$name" || fail "policy 2: no release recorded: $(cat "$(param_of "$name")")"
b=$(running_from "$work/$name/prog/$name")
[[ "$b" =~ ^[0-9]+$ ]] || fail "policy 2: B is not running as one process: ${b:-none}"
poll swap_script_done "$name" || fail "policy 2: the swap script did not end: $(trail_of "$name")"
ls "$work/$name/tmp"/aa_*.zelkor.tmp >/dev/null 2>&1 && fail "policy 2: downloads were left behind"
kill -TERM "$b"
poll gone "$b" || fail "policy 2: B did not end on SIGTERM"
no_reports "policy 2: B"
stop_demo

# --- Policy 0: asked; Cancel keeps A; quitting swaps; the next start is B and current.
name=hxz-e2e-upd-zero-$$
start_demo --policy 0
install_a "$name"
run_a "$name"
a=$started
poll box >/dev/null || fail "policy 0: no question box: $(trail_of "$name")"
window=$(progress_window) || fail "policy 0: the question came without the progress window"
xdotool windowfocus --sync "$(box)"
xdotool key Escape
# The progress window closes in the tick that took the answer; the OK answer would have ended
# the launcher there instead.
poll unmapped "$window" || fail "policy 0: the progress window did not close after Cancel: $(trail_of "$name")"
kill -0 "$a" 2>/dev/null || fail "policy 0: Cancel ended the launcher"
cmp -s "$work/$name/prog/$name" "$launcher" || fail "policy 0: Cancel replaced the program"
tr -d '\r' <"$(param_of "$name")" | grep -q '^forcecopy=1$' || fail "policy 0: no pending swap recorded"
kill -TERM "$a"
# The swap at quitting ends A from its script, or A ends by itself first.
ended_with "$a" "policy 0: A quitting" 0 137
poll is_b "$name" || fail "policy 0: quitting did not swap: $(trail_of "$name")"
grep -qF "doCopyOnExit()" "$(log_of "$name")" || fail "policy 0: no swap at exit logged"
poll swap_script_done "$name" || fail "policy 0: the swap script did not end: $(trail_of "$name")"
[[ -z "$(running_from "$work/$name/prog/$name")" ]] || fail "policy 0: the swap at exit started B"
run_a "$name"
b=$started
poll logged_times "版本更新结果:2:版本检查通过" 1 "$(log_of "$name")" ||
    fail "policy 0: B's start did not find itself current: $(trail_of "$name")"
current_and_settled "$name" || fail "policy 0: parameter file: $(cat "$(param_of "$name")")"
release_recorded "$name" || fail "policy 0: no release recorded: $(cat "$(param_of "$name")")"
kill -TERM "$b"
ended_with "$b" "policy 0: B" 0
stop_demo
echo "self-update end to end: all checks passed"
