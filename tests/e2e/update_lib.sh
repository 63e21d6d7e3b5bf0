# shellcheck shell=bash
# Helpers of the self-update's end-to-end scripts (update.sh, update_faults.sh), sourced after
# lib.sh. A launcher NAME lives in "$work/NAME": its program prog/NAME (the swap script ends every
# process of that file name, so each run of each test uses names of its own), its temporary
# folder tmp, its data folder data, its home home (the state folder below it) and its working
# folder cwd. The caller sets work, and launcher to the program each A starts as.

# Bounded polls of about $limit tenths of a second (default 60 s; times E2E_POLL_SCALE).
poll() {
    local limit=$((${POLL_LIMIT:-600} * ${E2E_POLL_SCALE:-1})) i
    for ((i = 0; i < limit; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

install_a() {
    mkdir -p "$work/$1"/{prog,tmp,data,home,cwd}
    chmod 700 "$work/$1/tmp"
    cp "$launcher" "$work/$1/prog/$1"
}
# Starts launcher NAME as a player does, with further arguments; sets started.
run_a() {
    local name=$1
    shift
    (
        enter_home "$work/$name"
        exec "$work/$name/prog/$name" "$@" >>"$work/$name/out" 2>>"$work/$name/err"
    ) &
    started=$!
}
log_of() { echo "$work/$1/tmp/aa_updateself_6072hxz_log.txt"; }
# What a launcher leaves to read after a failure: its log, then its error output.
trail_of() { cat "$(log_of "$1")" "$work/$1/err" 2>/dev/null || true; }
param_of() { echo "$work/$1/tmp/aa_updateself_6072hxz_param.ini"; }
# Where a swap keeps the program it replaced and the probation file.
state_of() { echo "$work/$1/home/.local/state/hxzlogin"; }
probation_of() { echo "$(state_of "$1")/aa_probation.hxz_6072.zelkor.tmp"; }
logged_times() { [[ -f "$3" ]] && [[ $(grep -cF -- "$1" "$3") -ge $2 ]]; }
logged() { logged_times "$1" 1 "$(log_of "$2")"; }
running_from() {
    local p
    for p in /proc/[0-9]*; do
        [[ "$(readlink "$p/exe" 2>/dev/null)" == "$1" ]] && echo "${p#/proc/}"
    done
    true
}
# The one process that runs launcher NAME's program; fails unless there is exactly one.
one_running() {
    local pids
    pids=$(running_from "$work/$1/prog/$1")
    [[ "$pids" =~ ^[0-9]+$ ]] && echo "$pids"
}
current_and_settled() {
    local text
    text=$(tr -d '\r' <"$(param_of "$1")")
    grep -q '^forcecopy=0$' <<<"$text" && grep -q '^lastupdatetmp=$' <<<"$text"
}
# B, started after the swap, recorded the release it came with (VERSION), from the statement the
# download left beside it, and took that statement away.
release_recorded() {
    tr -d '\r' <"$(param_of "$1")" | grep -qx "relver=$2" &&
        ! compgen -G "$work/$1/tmp/aa_*.zelkor.tmp.sig" >/dev/null
}
# The swap started the probation of the release with checksum CRC, and a start of it completed:
# the probation file is gone and the launcher logged the end.
probation_passed() {
    logged "swap probation start:$2" "$1" && logged "swap probation passed:$2" "$1" &&
        [[ ! -e "$(probation_of "$1")" ]]
}
# The swap kept the program it replaced, FILE (default: the launcher A started as).
kept_previous() { cmp -s "$(state_of "$1")/$1.previous" "${2:-$launcher}"; }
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
# The viewable login window of process PID.
login_shown() {
    local id
    for id in $(xdotool search --pid "$1" --classname Tkplloginfrm 2>/dev/null); do
        xwininfo -id "$id" 2>/dev/null | grep -q IsViewable && echo "$id" && return 0
    done
    return 1
}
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
# Launcher PID is quit as a player quits it: the login window's close button (at 1144,198,
# 29x55 in the window) asks, and OK (Alt+O) answers.
quit_as_player() {
    local login x y
    login=$(poll login_shown "$1") || fail "$2: no login window to quit from: $(trail_of "$name")"
    x=$(xwininfo -id "$login" | awk '/Absolute upper-left X/ { print $NF }')
    y=$(xwininfo -id "$login" | awk '/Absolute upper-left Y/ { print $NF }')
    xdotool mousemove "$((x + 1158))" "$((y + 225))" click 1
    poll box >/dev/null || fail "$2: the close button asked nothing: $(trail_of "$name")"
    xdotool windowfocus --sync "$(box)"
    xdotool key alt+o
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
# The swap script of launcher NAME: the processes that run it (their command line names the
# launcher's temporary folder).
script_pids() {
    local p
    for p in /proc/[0-9]*; do
        tr '\0' ' ' 2>/dev/null <"$p/cmdline" | grep -qF "$work/$1/tmp/aa_" && echo "${p#/proc/}"
    done
    true
}
# The swap script of launcher NAME has run to its end: it logged its copy and no process runs
# it any more.
swap_script_done() {
    grep -qF "end copy file" "$(log_of "$1")" 2>/dev/null && [[ -z "$(script_pids "$1")" ]]
}
