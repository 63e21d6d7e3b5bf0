#!/usr/bin/env bash
# The login screen end to end: the launcher under Xvfb against the demo platform on
# 127.0.0.1:8072/8073 (the demo build profile's hosts), observed through its log, its windows,
# X input and the demo platform's request counts.
#
# Main run: both windows at 1199x703 on the same corner, the log's loading lines in order, a
# screenshot, right presses over the page swallowed while left ones arrive, F5 reloading, F9
# and the tray's double click hiding and showing, the close button asking before quitting
# (Cancel keeps it, OK ends it with 0). Then three launchers whose settings file names another
# login page: a page that never answers is refreshed at the watchdog's intervals, a 404 page
# is logged as an error, a page full of script dialogs blocks nothing. Last, a launcher whose
# Flash check page finds the player too old shows the prompt, and Cancel keeps it running.
# That a box's Cancel ended nothing is known once the window behind it answers the window
# manager's ping (WINDOW_PING, tests/e2e/WindowPing.cpp): the launcher is back in its event loop.
#
#   login_screen.sh LAUNCHER DEMO_PLATFORM WINDOW_PING [OUTPUT_DIR]   (screenshots: OUTPUT_DIR)
#   login_screen.sh --inside LAUNCHER DEMO_PLATFORM WORK OUTPUT_DIR WINDOW_PING   under its X server
set -euo pipefail

source "$(dirname "$(realpath "$0")")/lib.sh"

if [[ "${1:-}" != "--inside" ]]; then
    launcher=$(realpath "${1:?launcher path}")
    demo=$(realpath "${2:?demo platform path}")
    ping=$(realpath "${3:?window ping path}")
    out=${4:-}
    require_tools Xvfb xauth xdotool xwininfo import convert trayer curl
    require_free_demo_ports
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    [[ -n "$out" ]] || out="$work/out"
    mkdir -p "$out"
    export WEBKIT_DISABLE_DMABUF_RENDERER=1
    report_leaks "$work"
    unset XDG_DESKTOP_DIR XDG_CONFIG_HOME
    under_xvfb bash "$0" --inside "$launcher" "$demo" "$work" \
        "$(realpath "$out")" "$ping"
    exit $?
fi

launcher=$2
demo=$3
work=$4
out=$5
ping=$6
trap kill_pids EXIT

log_of() { echo "$work/$1/tmp/aa_updateself_6072hxz_log.txt"; }

# Starts a launcher in a fresh home of its own; with a page, its settings file names it.
# Sets $started to the process id.
start_launcher() {
    local name=$1 page=${2:-}
    mkdir -p "$work/$name"/{tmp,data,home,cwd}
    if [[ -n "$page" ]]; then
        set_login_page "$work/$name" "$page"
    fi
    (
        enter_home "$work/$name"
        exec "$launcher" noupdate=1 >"$work/$name/out" 2>"$work/$name/err"
    ) &
    started=$!
    pids+=("$started")
}

logged() { [[ -f "$2" ]] && grep -qF -- "$1" "$2"; }
count_of() { curl -s "http://127.0.0.1:8072/hxz/login/count" | awk -v p="$1" '$1 == p { print $2 }'; }
has_count() { [[ $(count_of "$1") -ge $2 ]]; }

windows_of() { xdotool search --classname "$1" 2>/dev/null || true; }
# True once launcher PID still runs and its window WINDOW answers the window manager's ping: the
# launcher is back in its event loop, past what the last input asked of it.
back_in_loop() { kill -0 "$1" 2>/dev/null && "$ping" "$2" 5000 >/dev/null; }
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "IsViewable"; }
all_viewable() {
    local id
    for id in "$@"; do viewable "$id" || return 1; done
}
none_viewable() {
    local id
    for id in "$@"; do ! viewable "$id" || return 1; done
}
# The window of that class that has the given size (GTK keeps helper windows of its own).
window_sized() {
    local id
    for id in $(windows_of "$1"); do
        if xwininfo -id "$id" | grep -q "Width: $2" && xwininfo -id "$id" | grep -q "Height: $3"; then
            echo "$id"
            return 0
        fi
    done
    return 1
}
geometry_field() { xwininfo -id "$1" | sed -n "s/^ *$2: *//p"; }

# --- The demo platform and a tray ------------------------------------------------------------
"$demo" --log "$work/requests.log" >"$work/demo.out" 2>"$work/demo.err" &
demo_pid=$!
pids+=("$demo_pid")
demo_listening "$demo_pid" "$work/demo.out" ||
    fail "the demo platform did not start on 127.0.0.1:8072/8073: $(cat "$work/demo.err")"
trayer --edge top --align right --widthtype request --height 24 >"$work/trayer.out" 2>&1 &
tray_pid=$!
pids+=("$tray_pid")
poll_while "$tray_pid" bash -c '[[ -n $(xdotool search --class trayer 2>/dev/null) ]]' ||
    fail "trayer did not start"

# --- Main run --------------------------------------------------------------------------------
start_launcher main
main=$started
main_log=$(log_of main)
# The watchdog puts the browser in place after the page loaded (each navigation also logs the
# browser's bounds before it starts).
page_shown() {
    [[ -f "$1" ]] && awk 'index($0, "DownloadOk(show_web)") { s = 1 }
        s && / web window size:/ { f = 1 } END { exit !f }' "$1"
}
poll_while "$main" page_shown "$main_log" ||
    fail "the login page was never shown (log: $(cat "$main_log" 2>/dev/null); stderr: $(cat "$work/main/err"))"

# The log's loading lines, in this order.
expected=("call LoginWeb:127.0.0.1:8072/hxz/login/index.php"
    "LoginWeb:127.0.0.1:8072/hxz/login/index.php" "timer check start" "login DownloadOk[4,0]"
    "timer check stop" " web window size:299,189,847,487")
line=0
for text in "${expected[@]}"; do
    found=$(awk -v from="$line" -v t="$text" 'NR > from && index($0, t) { print NR; exit }' "$main_log")
    [[ -n "$found" ]] || fail "log line \"$text\" missing or out of order:
$(cat "$main_log")"
    line=$found
done

# The hidden check browser loaded the Flash check page, which stays where it is.
grep -qF "checkflashver url:http://127.0.0.1:8073/checkflashver/hxz_checkflashver.php?agent=6072" \
    "$main_log" || fail "the Flash check page was not loaded: $(grep checkflashver "$main_log")"
(($(grep -c "checkflashver url:" "$main_log") == 1)) ||
    fail "the Flash check page moved on: $(grep checkflashver "$main_log")"

# Both windows shown, 1199x703, on the same corner.
bg=$(window_sized TDLGBG 1199 703) || fail "no 1199x703 TDLGBG window"
login=$(window_sized Tkplloginfrm 1199 703) || fail "no 1199x703 Tkplloginfrm window: $(
    for id in $(windows_of Tkplloginfrm); do xwininfo -id "$id" | grep -E "Width|Height"; done)"
all_viewable "$bg" "$login" || fail "the background or login window is not shown"
left=$(geometry_field "$bg" "Absolute upper-left X")
top=$(geometry_field "$bg" "Absolute upper-left Y")
[[ $(geometry_field "$login" "Absolute upper-left X") == "$left" &&
    $(geometry_field "$login" "Absolute upper-left Y") == "$top" ]] ||
    fail "the login window is not on the background window's corner $left,$top (login at $(geometry_field "$login" "Absolute upper-left X"),$(geometry_field "$login" "Absolute upper-left Y"))"

# The screenshot: the page lies at 299,189 in the window and is painted (not black).
import -window root "$out/login-screen.png"
pixel() { convert "$out/login-screen.png" -format "%[fx:int(255*(r+g+b)/3)]" -crop "1x1+$1+$2" info:; }
for spot in "$((left + 299 + 20)) $((top + 189 + 20))" "$((left + 299 + 820)) $((top + 189 + 460))" \
    "$((left + 299 + 423)) $((top + 189 + 243))"; do
    # shellcheck disable=SC2086
    [[ $(pixel $spot) -gt 0 ]] || fail "black page pixel at $spot in $out/login-screen.png"
done

# Right presses over the page never reach it; left presses do (and prove that presses arrive).
curl -s "http://127.0.0.1:8072/hxz/login/count?reset=1" >/dev/null
xdotool mousemove "$((left + 299 + 20))" "$((top + 189 + 470))"
xdotool click 3
xdotool click 1
poll_while "$main" has_count /hxz/login/lclick 1 || fail "a left click on the page never reached it"
xdotool click 3
xdotool click 1
poll_while "$main" has_count /hxz/login/lclick 2 || fail "the second left click never reached the page"
[[ -z $(count_of /hxz/login/rclick) ]] || fail "right presses reached the page: $(count_of /hxz/login/rclick)"

# F5 reloads the login page: the application's message filter sees the key before the page.
xdotool key F5
poll_while "$main" logged "F5 reload login_url!!!" "$main_log" || fail "F5 did not reload the login page"
shown_twice() { (($(grep -c "timer check stop" "$main_log") >= 2)); }
poll_while "$main" shown_twice || fail "the page reloaded by F5 was not shown again"

# F9 hides both windows and shows them again.
xdotool key F9
poll_while "$main" none_viewable "$bg" "$login" || fail "F9 did not hide the windows"
xdotool key F9
poll_while "$main" all_viewable "$bg" "$login" || fail "F9 again did not show the windows"

# The tray icon's double click does the same.
tray_icon=""
for id in $(xdotool search --classname hxzlogin 2>/dev/null); do
    if viewable "$id" && (($(geometry_field "$id" "Width") <= 64)); then
        tray_icon=$id
    fi
done
[[ -n "$tray_icon" ]] || fail "no tray icon of the launcher in the tray"
icon_x=$(($(geometry_field "$tray_icon" "Absolute upper-left X") + $(geometry_field "$tray_icon" "Width") / 2))
icon_y=$(($(geometry_field "$tray_icon" "Absolute upper-left Y") + $(geometry_field "$tray_icon" "Height") / 2))
xdotool mousemove "$icon_x" "$icon_y" click --repeat 2 --delay 80 1
poll_while "$main" none_viewable "$bg" "$login" || fail "the tray icon's double click did not hide the windows"
sleep 1 # GDK counts a press within twice the double-click time as a third one
xdotool mousemove "$icon_x" "$icon_y" click --repeat 2 --delay 80 1
poll_while "$main" all_viewable "$bg" "$login" || fail "the tray icon's double click did not show the windows"

# The close button (client 1144,198, 29x55) asks first.
quit_box() {
    local id
    for id in $(xdotool search --name '^提示$' 2>/dev/null); do
        viewable "$id" && echo "$id" && return 0
    done
    return 1
}
click_close() {
    # The windows were just shown: the click waits until the launcher has handled that.
    poll_while "$main" back_in_loop "$main" "$login" || fail "the launcher does not answer"
    xdotool mousemove "$((left + 1144 + 14))" "$((top + 198 + 27))" click 1
    poll_while "$main" quit_box >/dev/null || fail "the close button showed no box titled 提示"
    box=$(quit_box)
    xdotool windowfocus --sync "$box"
}
click_close
xdotool key Escape
poll_while "$main" bash -c "! xwininfo -id $box 2>/dev/null | grep -q IsViewable" ||
    fail "Escape did not close the quit box"
back_in_loop "$main" "$login" || fail "Cancel in the quit box ended the launcher"
kill -0 "$main" 2>/dev/null || fail "Cancel in the quit box ended the launcher"
all_viewable "$bg" "$login" || fail "Cancel in the quit box hid the launcher"
pass "the main launcher: windows, log, input, F5, F9, tray and the quit box's Cancel"

click_close
xdotool key alt+o
POLL_LIMIT=100 poll_while "$main" false || true # returns once the launcher has ended
kill -0 "$main" 2>/dev/null && fail "OK in the quit box did not end the launcher"
status=0
wait "$main" || status=$?
[[ $status -eq 0 ]] || fail "the launcher ended with $status after OK in the quit box"

# --- Other login pages -----------------------------------------------------------------------
curl -s "http://127.0.0.1:8072/hxz/login/count?reset=1" >/dev/null
start_launcher never 127.0.0.1:8072/hxz/login/never.php
never=$started
start_launcher notfound 127.0.0.1:8072/hxz/login/404.php
notfound=$started
start_launcher dialogs 127.0.0.1:8072/hxz/login/dialogs.php
dialogs=$started

poll_while "$notfound" logged "login url(http://127.0.0.1:8072/hxz/login/404.php) error:404" \
    "$(log_of notfound)" || fail "the 404 page was not logged as an error: $(cat "$(log_of notfound)")"
poll_while "$dialogs" logged "timer check stop" "$(log_of dialogs)" ||
    fail "the dialogs page kept the launcher from showing it: $(cat "$(log_of dialogs)")"
# The login page's new windows are left to the browser: window.open opens a window of its own.
poll_while "$dialogs" has_count "/hxz/login/index.php" 1 ||
    fail "the dialogs page's window.open loaded no page in a new window"
for pid in "$notfound" "$dialogs"; do
    kill -TERM "$pid"
    status=0
    wait "$pid" || status=$?
    [[ $status -eq 0 ]] || fail "a launcher answered SIGTERM with $status"
done

# The page that never answers: refreshed about 4 s after the load started, then 5 s later.
never_log=$(log_of never)
POLL_LIMIT=250 poll_while "$never" bash -c "(( \$(grep -c 'timer check login do:Refresh' '$never_log') >= 2 ))" ||
    fail "the stalled page was not refreshed twice; its log's lines by count:
$(cut -c21- "$never_log" | sort | uniq -c | sort -rn | head -20)"
grep -qF "call LoginWeb:127.0.0.1:8072/hxz/login/never.php" "$never_log" ||
    fail "the settings file's page was not the login page"
seconds_of() { date -d "$(cut -c1-19 <<<"$1")" +%s; }
start=$(seconds_of "$(grep -F "LoginWeb:127.0.0.1:8072/hxz/login/never.php" "$never_log" | tail -1)")
mapfile -t refreshes < <(grep -F "timer check login do:Refresh" "$never_log")
first=$(($(seconds_of "${refreshes[0]}") - start))
second=$(($(seconds_of "${refreshes[1]}") - $(seconds_of "${refreshes[0]}")))
((first >= 3 && first <= 5)) || fail "first refresh $first s after the load started (about 4 expected)"
((second >= 4 && second <= 6)) || fail "second refresh $second s after the first (about 5 expected)"
# The request reaches the server a moment after the log line.
poll_while "$never" has_count /hxz/login/never.php 3 ||
    fail "the refreshes did not ask the server again: $(count_of /hxz/login/never.php)"
! grep -q "error:" "$never_log" || fail "a refreshed load was reported as an error: $(grep "error:" "$never_log")"
kill -TERM "$never"
status=0
wait "$never" || status=$?
[[ $status -eq 0 ]] || fail "the launcher on the stalled page answered SIGTERM with $status"

# Window order is arranged on activation; activations that answer each other would flood the
# log (and starve the watchdog).
for name in main never notfound dialogs; do
    arranged=$(grep -c "setwindowpos" "$(log_of "$name")" || true)
    ((arranged < 50)) || fail "the $name launcher arranged its windows $arranged times"
done

# --- An outdated Flash player -----------------------------------------------------------------
# The check page sends its browser to the download address; the launcher cancels that and asks.
kill -TERM "$demo_pid"
wait "$demo_pid" || true
"$demo" --log "$work/requests-flash.log" --old-flash "11.2.202,WIN 11" >"$work/demo-flash.out" \
    2>"$work/demo-flash.err" &
demo_pid=$!
pids+=("$demo_pid")
demo_listening "$demo_pid" "$work/demo-flash.out" ||
    fail "the demo platform did not start again: $(cat "$work/demo-flash.err")"
start_launcher flash
flash=$started
flash_log=$(log_of flash)
download="http://127.0.0.1:8073/flash/install_flash_player.php?fls_v=11.2.202&fls_rv=WIN%2011"
poll_while "$flash" logged "checkflashver url:$download" "$flash_log" ||
    fail "the check page's move to the download was not seen: $(grep checkflashver "$flash_log")"
poll_while "$flash" quit_box >/dev/null || fail "no Flash prompt titled 提示 appeared"
box=$(quit_box)
poll_while "$flash" logged "setwindowpos on messagebox!" "$flash_log" ||
    fail "the windows were not arranged for the prompt"
import -window root "$out/flash-prompt.png"
xdotool windowfocus --sync "$box"
xdotool key Escape
poll_while "$flash" bash -c "! xwininfo -id $box 2>/dev/null | grep -q IsViewable" ||
    fail "Escape did not close the Flash prompt"
shown_login_of() {
    local id
    for id in $(xdotool search --pid "$1" --classname Tkplloginfrm 2>/dev/null); do
        viewable "$id" && echo "$id" && return 0
    done
    return 1
}
# The prompt's end shows the windows again, which the window system may map a moment later.
flash_login=$(poll_while "$flash" shown_login_of "$flash") ||
    fail "no login window of the launcher with the Flash prompt"
back_in_loop "$flash" "$flash_login" ||
    fail "Cancel in the Flash prompt ended the launcher"
kill -0 "$flash" 2>/dev/null || fail "Cancel in the Flash prompt ended the launcher"
! grep -q "install_flash_player" "$work/requests-flash.log" ||
    fail "the cancelled download address was loaded: $(grep install_flash_player "$work/requests-flash.log")"
kill -TERM "$flash"
status=0
wait "$flash" || status=$?
[[ $status -eq 0 ]] || fail "the launcher after the Flash prompt answered SIGTERM with $status"

pass "the Flash prompt and its Cancel"
echo "screenshots: $out/login-screen.png, $out/flash-prompt.png"
