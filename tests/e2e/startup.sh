#!/usr/bin/env bash
# Starts the launcher under Xvfb in a fresh home and temporary folder, waits for its
# background window, takes a screenshot, starts a second instance beside it (which finds F9
# taken), and ends both with SIGTERM: both must exit with 0 and print nothing to stderr.
#
#   startup.sh LAUNCHER          runs the whole test under its own X server
#   startup.sh --inside LAUNCHER WORK   the part that runs under its X server
set -euo pipefail

source "$(dirname "$(realpath "$0")")/lib.sh"

if [[ "${1:-}" != "--inside" ]]; then
    launcher=$(realpath "${1:?launcher path}")
    require_tools Xvfb xauth xdotool xwininfo import convert
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/tmp" "$work/data" "$work/home" "$work/cwd"
    use_home "$work"
    export WEBKIT_DISABLE_DMABUF_RENDERER=1
    report_leaks "$work"
    unset XDG_DESKTOP_DIR XDG_CONFIG_HOME
    under_xvfb bash "$0" --inside "$launcher" "$work"
    exit $?
fi

launcher=$2
work=$3
cd "$work/cwd"
trap kill_pids EXIT

# Bounded polls: each waits for a launcher process, up to about 20 seconds.
POLL_LIMIT=100 POLL_STEP=0.2

mapped_windows() {
    local id
    for id in $(xdotool search --classname "$1" 2>/dev/null); do
        if xwininfo -id "$id" 2>/dev/null | grep -q "IsViewable"; then
            echo "$id"
        fi
    done
}
has_mapped() { [[ $(mapped_windows "$1" | wc -l) -ge $2 ]]; }

pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }
# The windows cover the screen's centre; its corner stays black without a desktop.
shot_shows_window() {
    import -window root "$work/startup.png" 2>/dev/null || return 1
    [[ $(pixel "$work/startup.png" 683 384) != $(pixel "$work/startup.png" 2 2) ]]
}

alive() { kill -0 "$1" 2>/dev/null; }

"$launcher" noupdate=1 >"$work/first.out" 2>"$work/first.err" &
first=$!
pids+=("$first")
poll_while "$first" has_mapped TDLGBG 1 || fail "the background window TDLGBG was not mapped (stderr: $(cat "$work/first.err"))"
bg=$(mapped_windows TDLGBG | head -1)
geometry=$(xwininfo -id "$bg")
field() { sed -n "s/^ *$1: *//p" <<<"$geometry"; }
left=$(field "Absolute upper-left X")
top=$(field "Absolute upper-left Y")
width=$(field "Width")
height=$(field "Height")
# The background window takes its picture's size and is centred on the 1366x768 screen.
((width > 100 && height > 100)) || fail "TDLGBG is ${width}x${height}"
((left == (1366 - width) / 2 && top == (768 - height) / 2)) ||
    fail "TDLGBG at $left,$top is not centred for ${width}x${height}"
poll_while "$first" shot_shows_window || fail "the screenshot shows no window"
cp "$work/startup.png" "${E2E_SCREENSHOT_DIR:-$work}/" 2>/dev/null || true
# The other windows exist, hidden: the login window from start-up on, the windows that start
# hidden once the login page's load is decided (no server answers here: at the watchdog's first
# refresh).
has_window_of() { [[ -n $(xdotool search --pid "$1" --classname "$2" 2>/dev/null) ]]; }
for class in Tkplloginfrm Tcheckupdate Tkplgamefrm Tclearfrm; do
    poll_while "$first" has_window_of "$first" "$class" || fail "no window of class $class"
done

# A second instance gets its own windows; only its F9 grab fails, silently.
"$launcher" noupdate=1 >"$work/second.out" 2>"$work/second.err" &
second=$!
pids+=("$second")
poll_while "$second" has_mapped TDLGBG 2 || fail "the second instance showed no background window (stderr: $(cat "$work/second.err"))"
# Its F9 grab comes with the windows that start hidden.
poll_while "$second" has_window_of "$second" Tkplgamefrm ||
    fail "the second instance built no game window (stderr: $(cat "$work/second.err"))"
alive "$first" || fail "the first instance ended while the second started"

for pid in "$first" "$second"; do
    kill -TERM "$pid"
done
status=0
wait "$first" || status=$?
[[ $status -eq 0 ]] || fail "the first instance exited with $status on SIGTERM"
status=0
wait "$second" || status=$?
[[ $status -eq 0 ]] || fail "the second instance exited with $status on SIGTERM"
pids=()

for name in first second; do
    if [[ -s "$work/$name.err" ]]; then
        fail "the $name instance wrote to stderr: $(cat "$work/$name.err")"
    fi
done

# Everything the launcher writes at start-up lands in the temporary folder, never in the
# working folder (the log's fallback path before start-up sets it).
[[ -z $(ls -A "$work/cwd") ]] || fail "files in the working folder: $(ls -A "$work/cwd")"
for log in "$work"/tmp/aa_updateself_*log*; do
    [[ -e "$log" ]] || continue
    [[ $(basename "$log") == aa_updateself_6072hxz_log.txt ]] || fail "unexpected log file $log"
done
# The data folder lies under XDG_DATA_HOME; the first start writes this build's settings.
settings="$work/data/vrtqgame/hxz/6072_pm_config.ini"
[[ -f "$settings" ]] || fail "no settings file at $settings"
expected=$'[setup]\r\npmver=2014090261653\r\npm=127.0.0.1:8072/hxz/login/index.php\r\nairpm=http://127.0.0.1:8072/hxz/login/index.php\r\nadurl=http://127.0.0.1:8073/report/adinfo.php?mac=\r\npmid=\r\nrun_1=0\r\npm_1=127.0.0.1:8072/hxz/login/index.php\r\n'
printf '%s' "$expected" | cmp -s - "$settings" || fail "settings file differs: $(cat -A "$settings")"
log="$work/tmp/aa_updateself_6072hxz_log.txt"
grep -q "app param:($work/data/vrtqgame/hxz/):(" "$log" || fail "no app param line in the log"
grep -q "config ini:\[iesetup\]" "$log" || fail "no config ini line in the log"
pass "start-up"
