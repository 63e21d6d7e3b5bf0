#!/usr/bin/env bash
# The self-update's fault table, end to end: a launcher built without the sanitizers and with a
# probation limit of 12 s (preset linux-faults) runs as A from a folder of its own; its releases
# are A's program with a fault appended (FaultInjection.cpp), published with the operators' tool
# into a folder that a plain static web server serves on the download host's port. Each row ends
# with a launcher that starts and shows its login window (within three starts where no script
# waits), at most one download of each release, and the log naming what happened:
#
#   cannot-start   a release that ends with status 3 at once is rolled back by the waiting
#                  script; A skips it from then on, and a later good release installs, ends its
#                  probation and clears the mark
#   probe-fails    the same release swapped in at exit: the probe fails, A is put back and its
#                  next start takes the mark
#   hang           a release that hangs before its first window (policy 2): its probation
#                  limit ends it and the waiting script rolls it back
#   hang-at-exit   the same release swapped in at exit: the probe passes (it does not hang
#                  there), and with no script waiting the player's first two starts hang until
#                  the limit and the third rolls the release back
#   crash-hidden   a release that crashes while the windows that start hidden are built
#   killed         the release on probation and its waiting script are killed (a reboot); the
#                  player's starts after it roll the release back
#   exit-late      a release that ends with an error after its start-up completed stays
#   read-only      A's program folder is a read-only bind mount: nothing is downloaded
#   full           A's program folder is a full disk: the new program cannot be written beside
#                  it, and no swap starts
#   session-end    the session ends (SIGTERM) while a policy-0 swap waits: nothing is swapped;
#                  the next start reuses the stored download without a second request
#   forged-log     a version file whose body carries line breaks and escape sequences is one
#                  line of the log
#
#   update_faults.sh --build SOURCE_DIR
#       builds the launcher with the faults, the demo platform and the release tool
#   update_faults.sh BUILD_DIR DEMO_KEY [ROW...]
#       the rows named (all when none) with the programs of BUILD_DIR
#   update_faults.sh --inside BUILD_DIR DEMO_KEY WORK [ROW...]
#       the part under its X server
set -euo pipefail

source "$(dirname "$(realpath "$0")")/lib.sh"

if [[ "${1:-}" == "--build" ]]; then
    cd "${2:?source folder}"
    cmake --preset linux-faults >/dev/null
    exec cmake --build --preset linux-faults
fi

if [[ "${1:-}" != "--inside" ]]; then
    build=$(realpath "${1:?build folder of preset linux-faults}")
    demo_key=$(realpath "${2:?demo signing key}")
    shift 2
    require_tools Xvfb xauth xdotool xwininfo python3 unshare mount
    require_free_demo_ports
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    export WEBKIT_DISABLE_DMABUF_RENDERER=1
    unset XDG_DESKTOP_DIR XDG_CONFIG_HOME XDG_STATE_HOME
    under_xvfb bash "$0" --inside "$build" "$demo_key" "$work" "$@"
    exit $?
fi

build=$2
demo_key=$3
work=$4
shift 4
launcher=$build/tests/e2e/hxz_fault_launcher
demo=$build/demo-platform
release_tool=$build/hxzlogin-release
source "$(dirname "$(realpath "$0")")/update_lib.sh"

demo_pid=
server_pid=
cleanup() {
    # Every launcher of this test runs from a program file below $work.
    local p exe
    for p in /proc/[0-9]*; do
        exe=$(readlink "$p/exe" 2>/dev/null) || continue
        [[ "$exe" == "$work"/* ]] && kill -KILL "${p#/proc/}" 2>/dev/null
    done
    [[ -n "$demo_pid" ]] && kill -KILL "$demo_pid" 2>/dev/null
    # The next test's demo platform takes the download host's port once it is free again.
    if [[ -n "$server_pid" ]]; then
        stop_site
    fi
    true
}
trap cleanup EXIT

# The login page from the demo platform; the download host is the static server of $work/site.
"$demo" --download-port 0 --log "$work/demo.log" >"$work/demo.out" 2>"$work/demo.err" &
demo_pid=$!
poll grep -q '^listening ' "$work/demo.out" || fail "demo platform did not start: $(cat "$work/demo.err")"
serve_site "$work/site"

# A's program with LINE appended: a release whose checksum differs and that still runs.
release_of() {
    cp "$launcher" "$work/$1"
    printf '\n%s\n' "$2" >>"$work/$1"
}
release_of good "release B"
release_of hang "hxz-fault=hang"
release_of crash "hxz-fault=crash-hidden"
release_of late "hxz-fault=exit-late"
printf '#!/bin/sh\nexit 3\n' >"$work/bad"
# Publishes release NAME with restart POLICY as the next version, which it sets in version (each
# newer than the last: the tool publishes nothing older). The stand-ins carry A's version or
# none: published without the tool's version check.
published=0
publish() {
    published=$((published + 1))
    version=1.0.9.$published
    "$release_tool" publish --key "$demo_key" --platform 6072 --version "$version" --policy "$2" \
        --program "$work/$1" --base-url http://127.0.0.1:8073 --out "$work/site" \
        --no-version-check >/dev/null 2>"$work/publish.err" ||
        fail "the release tool did not publish $1 as $version: $(cat "$work/publish.err")"
}
downloads() { program_requests "$work/site" "$1"; }
once() { (($(downloads "$1") == 1)) || fail "$row: release $1 was downloaded $(downloads "$1") times"; }
is() { cmp -s "$work/$1/prog/$1" "$2"; }
# Launcher NAME runs as one process and shows its login window; prints its process id.
shows_login() {
    local pid
    pid=$(POLL_LIMIT=300 poll one_running "$1") || fail "$row: no launcher runs: $(trail_of "$1")"
    poll login_shown "$pid" >/dev/null || fail "$row: the launcher shows no login window: $(trail_of "$1")"
    echo "$pid"
}
# Ends launcher PID, not a child of this script.
end_launcher() {
    kill -TERM "$1" 2>/dev/null || true
    poll gone "$1" || kill -KILL "$1" 2>/dev/null || true
}
# The probation limit and a start take their time; these polls wait up to two minutes.
slow() { POLL_LIMIT=1200 poll "$@"; }

# --- The rows ---------------------------------------------------------------------------------

# A, in its own folder, takes release FILE published with policy 2: it downloads it and its swap
# script ends it.
restarts_into() {
    publish "$1" 2
    install_a "$name"
    run_a "$name"
    ended_with "$started" "A" 0 137
}
# A, in its own folder, is offered release FILE with policy 0, answers Cancel and quits as a
# player does: the swap at exit runs the release once as a probe.
swaps_at_exit_to() {
    local a
    publish "$1" 0
    install_a "$name"
    run_a "$name"
    a=$started
    cancel_question "$row"
    quit_as_player "$a" "$row"
    ended_with "$a" "A quitting" 0 137
    poll swap_script_done "$name" || fail "$row: the swap script did not end"
}
# The release with checksum CRC was rolled back: A is back in place and skips that release.
rolled_back() {
    slow logged "swap reverted:$1" "$name" || fail "$row: not rolled back: $(trail_of "$name")"
    slow logged "bad release skipped:$1" "$name" || fail "$row: not skipped: $(trail_of "$name")"
    is "$name" "$launcher" || fail "$row: A is not back in place"
}

row_cannot_start() {
    local a crc
    crc=$(crc_of "$work/bad")
    restarts_into bad
    # A, started again by the script with the bad release's checksum, skips that release.
    rolled_back "$crc"
    a=$(shows_login "$name")
    tr -d '\r' <"$(param_of "$name")" | grep -qx "badmd5=$crc" ||
        fail "$row: the bad release is not remembered: $(cat "$(param_of "$name")")"
    [[ -e "$(probation_of "$name")" ]] && fail "$row: the probation file was left behind"
    once "$version"
    poll swap_script_done "$name" || fail "$row: the swap script did not end"
    # A later good release installs, passes its probation and clears the mark.
    publish good 2
    end_launcher "$a"
    run_a "$name"
    ended_with "$started" "A before the good release" 0 137
    slow probation_passed "$name" "$(crc_of "$work/good")" ||
        fail "$row: the good release's probation: $(trail_of "$name")"
    is "$name" "$work/good" || fail "$row: the good release is not in place"
    poll release_recorded "$name" "$version" || fail "$row: not recorded: $(cat "$(param_of "$name")")"
    tr -d '\r' <"$(param_of "$name")" | grep -qx "badmd5=" ||
        fail "$row: the mark stayed after a good release: $(cat "$(param_of "$name")")"
    kept_previous "$name" || fail "$row: A was not kept"
    end_launcher "$(shows_login "$name")"
    once "$version"
}

row_probe_fails() {
    local a crc
    crc=$(crc_of "$work/bad")
    swaps_at_exit_to bad
    logged "swap reverted:$crc" "$name" || fail "$row: not rolled back: $(trail_of "$name")"
    is "$name" "$launcher" || fail "$row: A is not back in place"
    [[ "$(tr -d '\r' <"$(probation_of "$name")" 2>/dev/null)" == "$crc"$'\n'reverted ]] ||
        fail "$row: the probation file is not marked: $(cat "$(probation_of "$name")" 2>&1)"
    run_a "$name"
    a=$started
    slow logged "bad release skipped:$crc" "$name" || fail "$row: not skipped: $(trail_of "$name")"
    [[ -e "$(probation_of "$name")" ]] && fail "$row: the marked probation file was left behind"
    poll login_shown "$a" >/dev/null || fail "$row: no login window"
    kill -TERM "$a"
    ended_with "$a" "A" 0
    once "$version"
}

row_hang() {
    local crc
    crc=$(crc_of "$work/hang")
    restarts_into hang
    slow logged "swap probation timed out:$crc" "$name" || fail "$row: no time-out: $(trail_of "$name")"
    rolled_back "$crc"
    end_launcher "$(shows_login "$name")"
    once "$version"
}

# The probation file of launcher $name names release CRC and counts COUNT starts.
counts_starts() { [[ "$(tr -d '\r' <"$(probation_of "$name")" 2>/dev/null)" == "$1"$'\n'"starts=$2" ]]; }
# The player's starts of launcher $name while release CRC hangs on probation: each ends at the
# limit; the next start after them rolls it back. COUNTED starts were counted before.
starts_until_rollback() {
    local crc=$1 counted=$2 status
    while ((counted < 2)); do
        run_a "$name"
        status=0
        wait "$started" || status=$?
        ((status == 70)) || fail "$row: a start on probation ended with $status: $(trail_of "$name")"
        counted=$((counted + 1))
        counts_starts "$crc" "$counted" ||
            fail "$row: the start was not counted: $(cat "$(probation_of "$name")")"
    done
    run_a "$name"
    # The script it starts ends it, or it ends by itself first.
    ended_with "$started" "the start that rolls back" 0 137
    rolled_back "$crc"
    end_launcher "$(shows_login "$name")"
}

row_hang_at_exit() {
    local crc
    crc=$(crc_of "$work/hang")
    swaps_at_exit_to hang
    logged "swap probe passed:$crc" "$name" || fail "$row: the probe did not pass: $(trail_of "$name")"
    is "$name" "$work/hang" || fail "$row: the release is not in place"
    starts_until_rollback "$crc" 0
    once "$version"
}

row_crash_hidden() {
    local crc
    crc=$(crc_of "$work/crash")
    restarts_into crash
    rolled_back "$crc"
    end_launcher "$(shows_login "$name")"
    once "$version"
}

row_killed() {
    local b crc
    crc=$(crc_of "$work/hang")
    restarts_into hang
    slow counts_starts "$crc" 1 || fail "$row: the release did not start on probation: $(trail_of "$name")"
    b=$(one_running "$name") || fail "$row: the release is not running"
    # A reboot: the script and the release end at once.
    kill -KILL $(script_pids "$name") "$b"
    poll gone "$b" || fail "$row: the release did not end"
    starts_until_rollback "$crc" 1
    once "$version"
}

row_exit_late() {
    local crc
    crc=$(crc_of "$work/late")
    restarts_into late
    slow probation_passed "$name" "$crc" || fail "$row: no probation passed: $(trail_of "$name")"
    # It ends with 4 once its probation is over; the script that waited for it ends with it.
    slow swap_script_done "$name" || fail "$row: the swap script did not end"
    [[ -z "$(running_from "$work/$name/prog/$name")" ]] || fail "$row: the release did not end"
    logged "swap reverted" "$name" && fail "$row: a release that completed its start was rolled back"
    is "$name" "$work/late" || fail "$row: the release is not in place"
    run_a "$name"
    end_launcher "$(shows_login "$name")"
    once "$version"
}

# Launcher NAME started in a mount namespace of its own whose commands SETUP prepare its program
# folder first; sets started. Paths below the folder are read through /proc/PID/root.
run_mounted() {
    local setup=$2
    (
        enter_home "$work/$1"
        exec unshare -m --propagation private sh -c "$setup && exec \"\$0\"" \
            "$work/$1/prog/$1" >>"$work/$1/out" 2>>"$work/$1/err"
    ) &
    started=$!
}

row_read_only() {
    local a prog
    publish good 2
    install_a "$name"
    prog="$work/$name/prog"
    run_mounted "$name" "mount --bind '$prog' '$prog' && mount -o remount,bind,ro '$prog'"
    a=$started
    slow logged "program folder not writable, update skipped:" "$name" ||
        fail "$row: the folder was not found unwritable: $(trail_of "$name")"
    poll login_shown "$a" >/dev/null || fail "$row: no login window"
    (($(downloads "$version") == 0)) || fail "$row: the release was downloaded"
    logged "restartWithBatKillCopy" "$name" && fail "$row: a swap was tried"
    kill -TERM "$a"
    ended_with "$a" "A" 0
}

row_full() {
    local a prog size
    publish good 2
    install_a "$name"
    prog="$work/$name/prog"
    size=$(($(stat -c %s "$launcher") / 1024 + 256))
    run_mounted "$name" "mount -t tmpfs -o size=${size}k tmpfs '$prog' &&
        cp '$launcher' '$prog/$name' && (dd if=/dev/zero of='$prog/filler' bs=4k 2>/dev/null; true)"
    a=$started
    slow logged "swap not started, files not written:" "$name" ||
        fail "$row: the failed write was not logged: $(trail_of "$name")"
    kill -0 "$a" 2>/dev/null || fail "$row: the launcher ended"
    poll login_shown "$a" >/dev/null || fail "$row: no login window"
    [[ "$(ls "/proc/$a/root$prog")" == "filler"$'\n'"$name" ]] ||
        fail "$row: the program folder holds $(ls "/proc/$a/root$prog")"
    logged "run " "$name" && fail "$row: a script was started"
    once "$version"
    kill -KILL "$a"
}

row_session_end() {
    local a
    publish good 0
    install_a "$name"
    run_a "$name"
    a=$started
    cancel_question "$row"
    kill -TERM "$a"
    ended_with "$a" "A at the session's end" 0
    is "$name" "$launcher" || fail "$row: the program was replaced"
    logged "doCopyOnExit()" "$name" && fail "$row: a swap was started"
    [[ -e "$(probation_of "$name")" ]] && fail "$row: a probation file was written"
    tr -d '\r' <"$(param_of "$name")" | grep -q '^forcecopy=1$' || fail "$row: the pending swap was lost"
    run_a "$name"
    a=$started
    slow logged "上次下载的是最新版本并且文件还存在" "$name" ||
        fail "$row: the stored download was not reused: $(trail_of "$name")"
    cancel_question "$row, second start"
    kill -TERM "$a"
    ended_with "$a" "A" 0
    once "$version"
}

row_forged_log() {
    local a body
    install_a "$name"
    # A body whose second line would read as a log line of a rollback.
    body=$'0.0.0.1|deadbeef|0|http://127.0.0.1:8073/x\r\n2026-01-01 00:00:00 swap reverted:forged\x1b[2J\\'
    mkdir -p "$work/site/hxzloginexeweb/6072"
    printf '%s' "$body" >"$work/site/hxzloginexeweb/6072/loginver.html"
    run_a "$name"
    a=$started
    slow logged "版本更新结果:" "$name" || fail "$row: the check did not end: $(trail_of "$name")"
    # The body's line break is written as text: no line of the log begins with what follows it.
    grep -q "^2026-01-01 00:00:00 swap reverted:forged" "$(log_of "$name")" &&
        fail "$row: the body forged a log line: $(trail_of "$name")"
    grep -qF '获得版本信息:0.0.0.1|deadbeef|0|http://127.0.0.1:8073/x\x0d\x0a2026-01-01' "$(log_of "$name")" ||
        fail "$row: the body's line: $(trail_of "$name")"
    # The launcher's own lines end in CR LF; the swap script's lines in LF.
    sed 's/\r$//' "$(log_of "$name")" | LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' &&
        fail "$row: control characters in the log"
    poll login_shown "$a" >/dev/null || fail "$row: no login window"
    kill -TERM "$a"
    ended_with "$a" "A" 0
}

# The rows that mount a program folder come last: where no mount namespace can be made, the
# rest of the table is skipped from them on.
all_rows=(cannot-start probe-fails hang hang-at-exit crash-hidden killed exit-late session-end
    forged-log read-only full)
(($#)) || set -- "${all_rows[@]}"
for row in "$@"; do
    name=hxz-f-$row-$$
    if [[ $row == read-only || $row == full ]] && ! unshare -m true 2>/dev/null; then
        skip_rest "read-only and full program folders" "this machine refuses a mount namespace (unshare -m)"
    fi
    echo "== $row"
    "row_${row//-/_}"
    pass "$row"
done
echo "self-update fault table: all rows passed"
