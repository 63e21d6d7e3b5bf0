#!/usr/bin/env bash
# The launcher on files it did not write and folders it cannot write, under Xvfb against the
# demo platform on 127.0.0.1:8072/8073.
#
# First: a settings file of 10 MB of random bytes; the launcher reaches this build's login page
# and writes its keys back after the file's lines. Second, in a mount namespace of its own: a
# read-only temporary folder while the demo platform publishes a new release; the launcher still
# reaches the login page, fetches the release and its signature, fails to store it, and ends
# with 0 on SIGTERM; after its end the program file is unchanged, nothing was swapped and no
# program started again. Without a mount namespace of its own the script exits 77 (skipped).
#
#   file_faults.sh LAUNCHER DEMO_PLATFORM [OUTPUT_DIR]   (a screenshot goes to OUTPUT_DIR)
#   file_faults.sh --inside LAUNCHER DEMO_PLATFORM WORK OUTPUT_DIR   the part under its X server
set -euo pipefail

source "$(dirname "$(realpath "$0")")/lib.sh"

if [[ "${1:-}" != "--inside" ]]; then
    launcher=$(realpath "${1:?launcher path}")
    demo=$(realpath "${2:?demo platform path}")
    out=${3:-}
    require_tools Xvfb xauth curl import convert
    require_free_demo_ports
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    [[ -n "$out" ]] || out="$work/out"
    mkdir -p "$out"
    export WEBKIT_DISABLE_DMABUF_RENDERER=1
    report_leaks "$work"
    unset XDG_DESKTOP_DIR XDG_CONFIG_HOME
    # The mounts of the second part stay inside this namespace.
    namespace=()
    if unshare -m true 2>/dev/null; then
        namespace=(env HXZ_OWN_MOUNT_NAMESPACE=1 unshare -m)
    fi
    "${namespace[@]}" bash "$e2e_dir/with-xvfb.sh" bash "$0" --inside "$launcher" "$demo" "$work" \
        "$(realpath "$out")"
    exit $?
fi

launcher=$2
demo=$3
work=$4
out=$5
cleanup() {
    kill_pids
    umount "$work/ro/tmp/aa_updateself_6072hxz_log.txt" 2>/dev/null || true
    umount "$work/ro/tmp" 2>/dev/null || true
}
trap cleanup EXIT

# Bounded polls of about $POLL_LIMIT tenths of a second (default 30 s).
POLL_LIMIT=${POLL_LIMIT:-300}
count_of() { curl -s "http://127.0.0.1:8072/hxz/login/count" | awk -v p="$1" '$1 == p { print $2 }'; }
has_count() { [[ $(count_of "$1") -ge $2 ]]; }
page_shown() {
    [[ -f "$1" ]] && awk 'index($0, "DownloadOk(show_web)") { s = 1 }
        s && / web window size:/ { f = 1 } END { exit !f }' "$1"
}

# Starts the launcher from a program folder of its own; sets $started.
start_launcher() {
    local name=$1
    shift
    mkdir -p "$work/$name"/{prog,tmp,data,home,cwd}
    cp "$launcher" "$work/$name/prog/hxz-e2e-faults"
    (
        enter_home "$work/$name"
        exec "$work/$name/prog/hxz-e2e-faults" "$@" >"$work/$name/out" 2>"$work/$name/err"
    ) &
    started=$!
    pids+=("$started")
}
stop_launcher() {
    local pid=$1 name=$2 status=0
    kill -TERM "$pid"
    wait "$pid" || status=$?
    [[ $status -eq 0 ]] || fail "$name: exit status $status on SIGTERM (stderr: $(cat "$work/$name/err"))"
    [[ ! -s "$work/$name/err" ]] || fail "$name wrote to stderr: $(cat "$work/$name/err")"
}

cp "$launcher" "$work/release"
printf '\nrelease\n' >>"$work/release"
"$demo" --publish "$work/release" --version 1.0.9.0 --policy 0 --log "$work/requests.log" \
    >"$work/demo.out" 2>"$work/demo.err" &
demo_pid=$!
pids+=("$demo_pid")
demo_listening "$demo_pid" "$work/demo.out" ||
    fail "the demo platform did not start: $(cat "$work/demo.err")"

# --- A settings file of random bytes.
name=corrupt
settings="$work/$name/data/vrtqgame/hxz/6072_pm_config.ini"
mkdir -p "$(dirname "$settings")"
head -c 10485760 /dev/urandom >"$settings"
start_launcher "$name" noupdate=1
log="$work/$name/tmp/aa_updateself_6072hxz_log.txt"
poll_while "$started" page_shown "$log" ||
    fail "corrupt settings: the login page was never shown (log: $(cat "$log" 2>/dev/null); stderr: $(cat "$work/$name/err"))"
# The screenshot, once the page has painted something at the middle of its place.
page_painted() {
    import -window root "$out/corrupt-settings.png" 2>/dev/null &&
        (($(convert "$out/corrupt-settings.png" -format "%[fx:int(255*(r+g+b)/3)]" \
            -crop "1x1+683+400" info:) < 250))
}
poll_while "$started" page_painted || fail "corrupt settings: the page was never painted"
grep -qF "LoginWeb:127.0.0.1:8072/hxz/login/index.php" "$log" ||
    fail "corrupt settings: not this build's login page: $(grep LoginWeb "$log")"
# The file's lines are kept (each now ended by CR LF), so nothing of it is lost.
(($(stat -c %s "$settings") >= 10485760)) || fail "corrupt settings: the file lost bytes"
tail -c 1000 "$settings" | tr -d '\r' | grep -aq '^pmver=2014090261653$' ||
    fail "corrupt settings: the keys were not written back"
stop_launcher "$started" "$name"
pass "corrupt settings file"

# --- A read-only temporary folder. Its log file alone stays writable (a writable file mounted
# over it), so that the log tells when the update run has passed the store.
name=ro
mkdir -p "$work/$name/tmp"
log="$work/$name/tmp/aa_updateself_6072hxz_log.txt"
: >"$log"
: >"$work/ro-log"
if [[ -z "${HXZ_OWN_MOUNT_NAMESPACE:-}" ]]; then
    skip_rest "read-only temporary folder" "this machine refuses a mount namespace (unshare -m)"
fi
if ! mount --bind "$work/$name/tmp" "$work/$name/tmp" 2>/dev/null ||
    ! mount -o remount,bind,ro "$work/$name/tmp" 2>/dev/null ||
    ! mount --bind "$work/ro-log" "$log" 2>/dev/null; then
    skip_rest "read-only temporary folder" "the mounts are refused in this mount namespace"
fi
touch "$work/$name/tmp/probe" 2>/dev/null && fail "read-only temporary folder: the folder is writable"
curl -s "http://127.0.0.1:8072/hxz/login/count?reset=1" >/dev/null
start_launcher "$name"
poll_while "$started" has_count /hxz/login/index.php 1 ||
    fail "read-only temporary folder: the login page was never asked for (stderr: $(cat "$work/$name/err"))"
# The update run ends with its result in the log. It runs at the lowest priority and reads the
# whole program first: it gets four minutes.
POLL_LIMIT=2400 poll_while "$started" grep -q "版本更新结果:" "$log" ||
    fail "read-only temporary folder: the update run did not end: $(cat "$log")"
grep -q "hxzlogin-release.sig" "$work/requests.log" ||
    fail "read-only temporary folder: the release was never fetched: $(cat "$work/requests.log")"
grep -q "版本更新结果:-1:版本检查异常:" "$log" ||
    fail "read-only temporary folder: the update run did not fail on the store: $(grep 版本更新结果 "$log")"
pass "read-only temporary folder: the update run fails on the store"
# After the launcher has ended, where a stored release would be swapped in: nothing was swapped
# or lost, the release was stored nowhere else, and no program was started again.
stop_launcher "$started" "$name"
cmp -s "$launcher" "$work/$name/prog/hxz-e2e-faults" ||
    fail "read-only temporary folder: the program changed or is gone: $(ls -la "$work/$name/prog")"
[[ $(ls -A "$work/$name/prog") == hxz-e2e-faults ]] ||
    fail "read-only temporary folder: files beside the program: $(ls -A "$work/$name/prog")"
release_size=$(stat -c %s "$work/release")
stored=$(find "$work/$name" -type f -size "${release_size}c" 2>/dev/null)
[[ -z "$stored" ]] || fail "read-only temporary folder: the release was stored at $stored"
! grep -qE "getTmpFile:|doCopyOnExit|restartWithBatKillCopy" "$log" ||
    fail "read-only temporary folder: a swap was set up: $(cat "$log")"
for exe in /proc/[0-9]*/exe; do
    [[ $(readlink "$exe" 2>/dev/null) != "$work/$name/prog/"* ]] ||
        fail "read-only temporary folder: the program was started again (${exe%/exe})"
done
pass "read-only temporary folder: after the end nothing swapped, stored or started"
