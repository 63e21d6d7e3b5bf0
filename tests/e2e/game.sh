#!/usr/bin/env bash
# From login to game end to end: the launcher under Xvfb against the demo platform on
# 127.0.0.1:8072/8073. The account is typed into the login page and the game entered; the game
# window must open on the game page at its default geometry, take the zone's name from the
# platform's server information as its title, take the page's fixed-size command, and give way
# to the login window when the page goes back to the login page. The ad report sent at start
# must reach the demo platform with the machine's MAC text.
#
#   game.sh LAUNCHER DEMO            runs the whole test under its own X server
#   game.sh --inside LAUNCHER DEMO WORK
#
# With HXZ_GAME_SCREENSHOT=FILE set, the screen is saved to FILE once the game window carries
# the zone's name.
set -euo pipefail

source "$(dirname "$(realpath "$0")")/lib.sh"

if [[ "${1:-}" != "--inside" ]]; then
    launcher=$(realpath "${1:?launcher path}")
    demo=$(realpath "${2:?demo platform path}")
    require_tools xvfb-run xdotool xwininfo curl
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
trap kill_pids EXIT

logged() { [[ -f "$log" ]] && grep -qF -- "$1" "$log"; }
windows_of() { xdotool search --classname "$1" 2>/dev/null || true; }
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "IsViewable"; }
# The window of that class with the given size (GTK keeps helper windows of its own).
window_sized() {
    local id
    for id in $(windows_of "$1"); do
        if xwininfo -id "$id" | grep -q "Width: $2" &&
            xwininfo -id "$id" | grep -q "Height: $3"; then
            echo "$id"
            return 0
        fi
    done
    return 1
}
field() { xwininfo -id "$1" | sed -n "s/^ *$2: *//p"; }

"$demo" --report-log "$work/reports.log" >"$work/demo.out" 2>"$work/demo.err" &
demo_pid=$!
pids+=("$demo_pid")
demo_listening "$demo_pid" "$work/demo.out" ||
    fail "the demo platform did not start: $(cat "$work/demo.err")"

mkdir -p "$work"/{tmp,data,home,cwd}
(
    enter_home "$work"
    exec "$launcher" noupdate=1 >"$work/out" 2>"$work/err"
) &
main=$!
pids+=("$main")
log="$work/tmp/aa_updateself_6072hxz_log.txt"
poll_while "$main" logged "timer check login DownloadOk(show_web)" ||
    fail "the login page was never shown (stderr: $(cat "$work/err"))"

sleep 1
login=$(window_sized Tkplloginfrm 1199 703) || fail "no login window"
left=$(field "$login" "Absolute upper-left X")
top=$(field "$login" "Absolute upper-left Y")
# The account field of the login panel, then Enter submits the form.
xdotool windowfocus --sync "$login" || true
xdotool mousemove "$((left + 299 + 640))" "$((top + 189 + 104))" click 1
sleep 0.3
xdotool type --delay 30 "abc"
xdotool key Return

poll_while "$main" logged "fix login stop jumpurl:http://127.0.0.1:8072/hxz/zelkor_gameboot.php?zoneid=6&account=abc&exeparam_showlogin=5&g_ad_pm_id=" ||
    fail "the game boot was not taken over: $(cat "$log")"
game_at_default() { window_sized Tkplgamefrm 1110 688 >/dev/null; }
poll_while "$main" game_at_default || fail "no 1110x688 game window"
game=$(window_sized Tkplgamefrm 1110 688)
[[ $(field "$game" "Absolute upper-left X") == 128 && $(field "$game" "Absolute upper-left Y") == 20 ]] ||
    fail "the game window is not at 128,20"
viewable "$login" && fail "the login window still shows"
poll_while "$main" logged "game jumpurl:http://127.0.0.1:8072/hxz/game.php?zoneid=6&account=abc" ||
    fail "the game page was not opened: $(cat "$log")"
# The boot titles the window with the zone; the server information then names it.
named() { [[ $(xdotool getwindowname "$game" 2>/dev/null) == "星澜之巅" ]]; }
poll_while "$main" named ||
    fail "the game window is titled '$(xdotool getwindowname "$game")', not the zone's name"
if [[ -n "${HXZ_GAME_SCREENSHOT:-}" ]]; then
    import -window root "$HXZ_GAME_SCREENSHOT" 2>/dev/null || true
fi

# A click on the menu button (92 pixels left of the right edge, 2 below the top, 18 square)
# opens the game menu at the button's lower-left corner, wherever on the button it was.
menu_left=$((128 + 1110 - 92))
menu_top=$((20 + 2 + 18))
xdotool mousemove "$((menu_left + 11))" "$((20 + 2 + 7))" click 1
menu_at_corner() {
    local id
    for id in $(xwininfo -root -tree | sed -nE "s/^ *(0x[0-9a-f]+) .* \+$menu_left\+$menu_top\$/\1/p"); do
        viewable "$id" && return 0
    done
    return 1
}
poll_while "$main" menu_at_corner ||
    fail "no menu at $menu_left,$menu_top: $(xwininfo -root -tree | grep -E '[0-9]x[0-9]+\+' | tail -n 5)"
if [[ -n "${HXZ_GAME_MENU_SCREENSHOT:-}" ]]; then
    import -window root "$HXZ_GAME_MENU_SCREENSHOT" 2>/dev/null || true
fi
xdotool key Escape
menu_closed() { ! menu_at_corner; }
poll_while "$main" menu_closed || fail "the game menu did not close"

# The ad report went out once, with the MAC text the launcher logged at start.
mac=$(sed -n 's/.*app param:(.*):(\([0-9A-F]*\)).*/\1/p' "$log" | head -n 1)
report="http://127.0.0.1:8073/report/adinfo.php?mac="
poll_while "$main" logged "sendad:$report:ok" || fail "the ad report was not answered: $(cat "$log")"
logged "sendad:$report$mac:" || fail "the ad report's first line is missing: $(cat "$log")"
[[ $(grep -c " GET /report/adinfo.php?mac=$mac 200 mac=$mac\$" "$work/reports.log") == 1 ]] ||
    fail "the demo platform did not record one ad report with $mac: $(cat "$work/reports.log")"
sleep 1

# The fixed-size button sits first in the page's bottom bar.
xdotool mousemove "$((128 + 3 + 60))" "$((20 + 688 - 3 - 33))" click 1
poll_while "$main" logged "game NewWindow:http://127.0.0.1:8072/hxz/client_command.html?screen=1280*720" ||
    fail "the fixed-size command did not arrive: $(cat "$log")"
game_fixed() { window_sized Tkplgamefrm 1280 720 >/dev/null; }
poll_while "$main" game_fixed || fail "the game window did not take 1280x720"
grep -q '^gw=1280' "$work/tmp/"*param*.ini || fail "1280 not saved as gw"

# "返回登录" in the bottom bar takes the page back to the login page: the launcher cancels it
# and the login window comes back.
game=$(window_sized Tkplgamefrm 1280 720)
xdotool mousemove "$((128 + 734))" "$((20 + 680))" click 1
poll_while "$main" logged "game stop jumpurl:http://127.0.0.1:8072/hxz/login/index.php" ||
    fail "the way back to the login page was not taken: $(cat "$log")"
login_back() { viewable "$login" && ! viewable "$game"; }
poll_while "$main" login_back || fail "the login window did not come back in place of the game"

kill -TERM "$main"
poll_while "$main" false || true
wait "$main" || fail "the launcher did not exit cleanly"
echo "game: all checks passed"
