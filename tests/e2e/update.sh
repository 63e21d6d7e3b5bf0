#!/usr/bin/env bash
# Self-update end to end: launcher A runs from a folder of its own while the demo platform
# publishes B (the launcher built with the version 1.0.9.1 it is published as) with a release
# statement signed with the demo key.
#
# Policy 2: the download host sends B slowly; A's log names B's size when the download starts,
# and the bar of the progress window grows between two screenshots a second or more apart. A
# verifies and stores B, the swap script replaces A's file (keeping A beside the temporary
# files as "<name>.previous"), starts B and waits for it; B ends its probation when its login
# window shows, finds itself current and records release 1.0.9.1 as the newest it ran (relver).
# Policy 0: A asks; Cancel keeps A running and unchanged; quitting swaps and probes B; the next
# start is B, current, with nothing pending in the parameter file.
#
# Rollback: releases published with the operators' tool into a folder that a plain static web
# server serves on the download host's port. A release that cannot start (a program that ends
# with status 3 at once) is put back by the swap script: with policy 2, A is back in place and
# running, remembers the release as bad (badmd5) and does not download it again, and a later good
# release installs and clears the mark; with policy 0 the probe at exit fails, A is back, and
# its next start takes the mark from the probation file.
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

cp "$release_b" "$work/b"
size=$(stat -c %s "$work/b")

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
# B, started after the swap, recorded the release it came with (VERSION, default 1.0.9.1), from
# the statement the download left beside it, and took that statement away.
release_recorded() {
    tr -d '\r' <"$(param_of "$1")" | grep -qx "relver=${2:-1.0.9.1}" &&
        ! compgen -G "$work/$1/tmp/aa_*.zelkor.tmp.sig" >/dev/null
}
probation_of() { echo "$work/$1/tmp/aa_probation.hxz_6072.zelkor.tmp"; }
# The swap started the probation of the release with checksum CRC, and it ended: the probation
# file is gone and the launcher logged the end.
probation_passed() {
    logged_times "swap probation start:$2" 1 "$(log_of "$1")" &&
        logged_times "swap probation passed:$2" 1 "$(log_of "$1")" && [[ ! -e "$(probation_of "$1")" ]]
}
# The swap kept the program it replaced, A, beside the temporary files.
kept_previous() { cmp -s "$work/$1/tmp/$1.previous" "$launcher"; }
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
# Policy 0's question to launcher $name is answered Cancel (Escape). The progress window closes
# in the tick that took the answer; the OK answer would have ended the launcher there instead.
cancel_question() {
    local window
    poll box >/dev/null || fail "$1: no question box: $(trail_of "$name")"
    window=$(progress_window) || fail "$1: the question came without the progress window"
    xdotool windowfocus --sync "$(box)"
    xdotool key Escape
    poll unmapped "$window" || fail "$1: the progress window did not close after Cancel: $(trail_of "$name")"
}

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
        tr '\0' ' ' 2>/dev/null <"$p/cmdline" | grep -qF "$work/$1/tmp/aa_" && return 1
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
probation_passed "$name" "$(crc_of "$work/b")" || fail "policy 2: B's probation: $(trail_of "$name")"
kept_previous "$name" || fail "policy 2: A was not kept as $name.previous"
ls "$work/$name/tmp"/aa_*.zelkor.tmp >/dev/null 2>&1 && fail "policy 2: temporary files were left behind"
kill -TERM "$b"
poll gone "$b" || fail "policy 2: B did not end on SIGTERM"
no_reports "policy 2: B"
# The script waited for B and ends with it.
poll swap_script_done "$name" || fail "policy 2: the swap script did not end: $(trail_of "$name")"
grep -qF "swap reverted" "$(log_of "$name")" && fail "policy 2: a good release was rolled back"
stop_demo

# --- Policy 0: asked; Cancel keeps A; quitting swaps; the next start is B and current.
name=hxz-e2e-upd-zero-$$
start_demo --policy 0
install_a "$name"
run_a "$name"
a=$started
cancel_question "policy 0"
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
# The probe at exit: B ran once with probe=1 and ended cleanly, which ended its probation.
logged_times "swap probation passed:$(crc_of "$work/b")" 1 "$(log_of "$name")" ||
    fail "policy 0: B's probe did not pass: $(trail_of "$name")"
[[ -e "$(probation_of "$name")" ]] && fail "policy 0: the probation file was left behind"
kept_previous "$name" || fail "policy 0: A was not kept as $name.previous"
no_reports "policy 0: B's probe"
run_a "$name"
b=$started
poll logged_times "版本更新结果:2:版本检查通过" 1 "$(log_of "$name")" ||
    fail "policy 0: B's start did not find itself current: $(trail_of "$name")"
current_and_settled "$name" || fail "policy 0: parameter file: $(cat "$(param_of "$name")")"
release_recorded "$name" || fail "policy 0: no release recorded: $(cat "$(param_of "$name")")"
kill -TERM "$b"
ended_with "$b" "policy 0: B" 0
stop_demo

# --- Rollback: the platform publishes with the operators' tool into a folder served as it is.
# The demo platform serves the login page only; the download host's port is the static server's.
start_login_host() {
    "$demo" --download-port 0 --log "$work/demo.log" >"$work/demo.out" 2>"$work/demo.err" &
    demo_pid=$!
    poll grep -q '^listening ' "$work/demo.out" || fail "demo platform did not start: $(cat "$work/demo.err")"
}
publish() { publish_release "$1" "$2" "$3" "$work/site" "${@:4}"; }

# A release that cannot start: it ends with status 3 at once; it carries no version.
printf '#!/bin/sh\nexit 3\n' >"$work/bad"
bad_crc=$(crc_of "$work/bad")

# --- Rollback, policy 2: A is back and running, and the bad release is not taken again.
name=hxz-e2e-upd-back-$$
start_login_host
serve_site "$work/site"
publish "$work/bad" 1.0.9.0 2 --no-version-check
install_a "$name"
run_a "$name"
a=$started
ended_with "$a" "rollback: A" 0 137
poll logged_times "swap reverted:$bad_crc" 1 "$(log_of "$name")" ||
    fail "rollback: the bad release was not rolled back: $(trail_of "$name")"
# A, started again by the script with the bad release's checksum, skips that release.
poll logged_times "bad release skipped:$bad_crc" 1 "$(log_of "$name")" ||
    fail "rollback: A's next start did not skip the bad release: $(trail_of "$name")"
cmp -s "$work/$name/prog/$name" "$launcher" || fail "rollback: A is not back in place"
a=$(running_from "$work/$name/prog/$name")
[[ "$a" =~ ^[0-9]+$ ]] || fail "rollback: A is not running as one process: ${a:-none}"
tr -d '\r' <"$(param_of "$name")" | grep -qx "badmd5=$bad_crc" ||
    fail "rollback: the bad release is not remembered: $(cat "$(param_of "$name")")"
[[ -e "$(probation_of "$name")" ]] && fail "rollback: the probation file was left behind"
(($(program_requests "$work/site" 1.0.9.0) == 1)) || fail "rollback: the bad release was downloaded $(program_requests "$work/site" 1.0.9.0) times"
poll swap_script_done "$name" || fail "rollback: the swap script did not end: $(trail_of "$name")"
# A later good release installs, passes its probation and clears the mark.
publish "$work/b" 1.0.9.1 2
kill -TERM "$a"
poll gone "$a" || fail "rollback: A did not end on SIGTERM"
no_reports "rollback: A"
run_a "$name"
a=$started
ended_with "$a" "rollback: A before the good release" 0 137
poll is_b "$name" || fail "rollback: the good release did not install: $(trail_of "$name")"
poll probation_passed "$name" "$(crc_of "$work/b")" ||
    fail "rollback: the good release's probation: $(trail_of "$name")"
poll release_recorded "$name" 1.0.9.1 || fail "rollback: the good release was not recorded: $(cat "$(param_of "$name")")"
tr -d '\r' <"$(param_of "$name")" | grep -qx "badmd5=" ||
    fail "rollback: the mark stayed after a good release: $(cat "$(param_of "$name")")"
kept_previous "$name" || fail "rollback: A was not kept as $name.previous"
b=$(running_from "$work/$name/prog/$name")
[[ "$b" =~ ^[0-9]+$ ]] || fail "rollback: B is not running as one process: ${b:-none}"
kill -TERM "$b"
poll gone "$b" || fail "rollback: B did not end on SIGTERM"
no_reports "rollback: B"
poll swap_script_done "$name" || fail "rollback: the swap script did not end: $(trail_of "$name")"
stop_site
rm -rf "$work/site" "$work/site.log"
stop_demo

# --- Rollback, policy 0: the probe at exit fails; the next start takes the mark.
name=hxz-e2e-upd-probe-$$
start_login_host
serve_site "$work/site"
publish "$work/bad" 1.0.9.0 0 --no-version-check
install_a "$name"
run_a "$name"
a=$started
cancel_question "probe"
kill -TERM "$a"
ended_with "$a" "probe: A quitting" 0 137
poll swap_script_done "$name" || fail "probe: the swap script did not end: $(trail_of "$name")"
logged_times "swap reverted:$bad_crc" 1 "$(log_of "$name")" ||
    fail "probe: the failed probe was not rolled back: $(trail_of "$name")"
cmp -s "$work/$name/prog/$name" "$launcher" || fail "probe: A is not back in place"
[[ -z "$(running_from "$work/$name/prog/$name")" ]] || fail "probe: the swap at exit started a program"
[[ "$(tr -d '\r' <"$(probation_of "$name")" 2>/dev/null)" == "$bad_crc"$'\n'reverted ]] ||
    fail "probe: the probation file is not marked: $(cat "$(probation_of "$name")" 2>&1)"
run_a "$name"
a=$started
poll logged_times "bad release skipped:$bad_crc" 1 "$(log_of "$name")" ||
    fail "probe: A's next start did not skip the bad release: $(trail_of "$name")"
tr -d '\r' <"$(param_of "$name")" | grep -qx "badmd5=$bad_crc" ||
    fail "probe: the bad release is not remembered: $(cat "$(param_of "$name")")"
[[ -e "$(probation_of "$name")" ]] && fail "probe: the marked probation file was left behind"
kill -TERM "$a"
ended_with "$a" "probe: A" 0
stop_site
rm -rf "$work/site" "$work/site.log"
stop_demo
echo "self-update end to end: all checks passed"
