#!/usr/bin/env bash
# Self-update end to end: launcher A runs from a folder of its own while the demo platform
# publishes B (the launcher built with the version 1.0.9.1 it is published as) with a release
# statement signed with the demo key.
#
# Policy 2: the download host sends B slowly; A's log names B's size when the download starts,
# and the bar of the progress window grows between two screenshots a second or more apart. A
# verifies and stores B; A writes B beside its program file and keeps itself as
# "<name>.previous" in its state folder; the swap script renames B over A, starts it and waits
# for it; B counts its start on probation, ends the probation once its start-up is complete,
# finds itself current and records release 1.0.9.1 as the newest it ran (relver).
# Policy 0: A asks; Cancel keeps A running and unchanged; quitting as a player quits swaps B in
# and probes it, which leaves it on probation; the next start is B, which ends its probation and
# is current, with nothing pending in the parameter file.
#
# Releases that cannot start, hang or cannot be put in place are the fault table's
# (update_faults.sh).
#
# Every launcher the test starts is waited for and must end cleanly; a sanitizer report of any
# launcher, also of B started by the swap script with its output thrown away, fails the test.
#
#   update.sh LAUNCHER DEMO_PLATFORM RELEASE_TOOL DEMO_KEY RELEASE_B [OUTPUT_DIR]
#       (RELEASE_B is the launcher of version 1.0.9.1; the progress screenshots go to OUTPUT_DIR)
#   update.sh --inside LAUNCHER DEMO_PLATFORM RELEASE_TOOL DEMO_KEY RELEASE_B WORK OUTPUT_DIR
#       the part under its X server
set -euo pipefail

source "$(dirname "$(realpath "$0")")/lib.sh"

if [[ "${1:-}" != "--inside" ]]; then
    launcher=$(realpath "${1:?launcher path}")
    demo=$(realpath "${2:?demo platform path}")
    release_tool=$(realpath "${3:?release tool path}")
    demo_key=$(realpath "${4:?demo signing key}")
    release_b=$(realpath "${5:?launcher of version 1.0.9.1}")
    require_tools Xvfb xauth xdotool xwininfo openssl import convert python3
    require_free_demo_ports
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    out=${6:-$work/shots}
    mkdir -p "$out"
    out=$(realpath "$out")
    export WEBKIT_DISABLE_DMABUF_RENDERER=1
    report_leaks "$work"
    unset XDG_DESKTOP_DIR XDG_CONFIG_HOME
    under_xvfb bash "$0" --inside "$launcher" "$demo" "$release_tool" "$demo_key" "$release_b" \
        "$work" "$out"
    exit $?
fi

launcher=$2
demo=$3
release_tool=$4
demo_key=$5
release_b=$6
work=$7
out=$8
demo_pid=
server_pid=
cleanup() {
    [[ -n "$demo_pid" ]] && kill -KILL "$demo_pid" 2>/dev/null
    [[ -n "$server_pid" ]] && kill -KILL "$server_pid" 2>/dev/null
    # Every launcher of this test runs from a program file below $work.
    local p exe
    for p in /proc/[0-9]*; do
        exe=$(readlink "$p/exe" 2>/dev/null) || continue
        [[ "$exe" == "$work"/* ]] && kill -KILL "${p#/proc/}" 2>/dev/null
    done
    true
}
trap cleanup EXIT

source "$(dirname "$(realpath "$0")")/update_lib.sh"

cp "$release_b" "$work/b"
size=$(stat -c %s "$work/b")
is_b() { cmp -s "$work/$1/prog/$1" "$work/b"; }

start_demo() {
    "$demo" --publish "$work/b" --version 1.0.9.1 "$@" --log "$work/demo.log" \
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
release_recorded "$name" 1.0.9.1 || fail "policy 2: no release recorded: $(cat "$(param_of "$name")")"
b=$(running_from "$work/$name/prog/$name")
[[ "$b" =~ ^[0-9]+$ ]] || fail "policy 2: B is not running as one process: ${b:-none}"
poll probation_passed "$name" "$(crc_of "$work/b")" || fail "policy 2: B's probation: $(trail_of "$name")"
kept_previous "$name" || fail "policy 2: A was not kept as $name.previous"
ls "$work/$name/tmp"/aa_*.zelkor.tmp "$(state_of "$name")"/aa_*.zelkor.tmp >/dev/null 2>&1 &&
    fail "policy 2: temporary files were left behind"
kill -TERM "$b"
poll gone "$b" || fail "policy 2: B did not end on SIGTERM"
no_reports "policy 2: B"
# The script waited for B and ends with it.
poll swap_script_done "$name" || fail "policy 2: the swap script did not end: $(trail_of "$name")"
grep -qF "swap reverted" "$(log_of "$name")" && fail "policy 2: a good release was rolled back"
stop_demo

# --- Policy 0: asked; Cancel keeps A; quitting swaps and probes B; the next start is B, which
# ends its probation and is current.
name=hxz-e2e-upd-zero-$$
start_demo --policy 0
install_a "$name"
run_a "$name"
a=$started
cancel_question "policy 0"
kill -0 "$a" 2>/dev/null || fail "policy 0: Cancel ended the launcher"
cmp -s "$work/$name/prog/$name" "$launcher" || fail "policy 0: Cancel replaced the program"
tr -d '\r' <"$(param_of "$name")" | grep -q '^forcecopy=1$' || fail "policy 0: no pending swap recorded"
quit_as_player "$a" "policy 0: A"
# The swap at quitting ends A from its script, or A ends by itself first.
ended_with "$a" "policy 0: A quitting" 0 137
poll is_b "$name" || fail "policy 0: quitting did not swap: $(trail_of "$name")"
grep -qF "doCopyOnExit()" "$(log_of "$name")" || fail "policy 0: no swap at exit logged"
poll swap_script_done "$name" || fail "policy 0: the swap script did not end: $(trail_of "$name")"
[[ -z "$(running_from "$work/$name/prog/$name")" ]] || fail "policy 0: the swap at exit started B"
# The probe at exit: B ran once with probe=1 and ended cleanly; its probation goes on until a
# start of B completes.
crc_b=$(crc_of "$work/b")
logged "swap probe passed:$crc_b" "$name" || fail "policy 0: B's probe did not pass: $(trail_of "$name")"
logged "swap probation passed" "$name" && fail "policy 0: the probe ended B's probation"
[[ "$(cat "$(probation_of "$name")" 2>&1)" == "$crc_b" ]] ||
    fail "policy 0: B is not on probation after its probe: $(cat "$(probation_of "$name")" 2>&1)"
kept_previous "$name" || fail "policy 0: A was not kept as $name.previous"
no_reports "policy 0: B's probe"
run_a "$name"
b=$started
poll logged_times "版本更新结果:2:版本检查通过" 1 "$(log_of "$name")" ||
    fail "policy 0: B's start did not find itself current: $(trail_of "$name")"
poll probation_passed "$name" "$crc_b" || fail "policy 0: B's start did not end its probation: $(trail_of "$name")"
current_and_settled "$name" || fail "policy 0: parameter file: $(cat "$(param_of "$name")")"
release_recorded "$name" 1.0.9.1 || fail "policy 0: no release recorded: $(cat "$(param_of "$name")")"
kill -TERM "$b"
ended_with "$b" "policy 0: B" 0
stop_demo
echo "self-update end to end: all checks passed"
