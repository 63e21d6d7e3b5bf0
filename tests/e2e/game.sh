#!/usr/bin/env bash
# From login to game end to end: the launcher under Xvfb against the demo platform on
# 127.0.0.1:8072/8073. The account is typed into the login page and the game entered; the game
# window must open on the game page at its default geometry, take the zone's name from the
# platform's server information as its title, take the page's fixed-size command, and give way
# to the login window when the page goes back to the login page (its background window with
# it). The ad report sent at start must reach the demo platform with the machine's MAC text.
# A second start opens the game window at a saved 800x600 exactly; every corner and edge
# resizes it under a real pointer drag (the title bar's icon and buttons included), a move
# alone is saved when it ends, a double click on the title maximises it to (0, 0) and a second
# one soon after puts it back where it was saved, the maximise and restore buttons do the same,
# and the cache dialog from the game menu has a fixed size.
#
#   game.sh LAUNCHER DEMO PING            runs the whole test under its own X server
#   game.sh --inside LAUNCHER DEMO WORK PING
#
# With HXZ_WINDOW_MANAGER=openbox the whole test runs under that window manager (by hand, not a
# ctest entry); every click is reckoned from where the windows really are.
# With HXZ_GAME_SCREENSHOT=FILE set, the screen is saved to FILE once the game window carries
# the zone's name; with HXZ_GAME_SHOTS=FOLDER set, the second start saves the game window at
# 800x600 (game-800x600.png), maximised (game-maximised.png) and restored (game-restored.png),
# and the cache dialog (cache-dialog.png) there.
set -euo pipefail

source "$(dirname "$(realpath "$0")")/lib.sh"

if [[ "${1:-}" != "--inside" ]]; then
    launcher=$(realpath "${1:?launcher path}")
    demo=$(realpath "${2:?demo platform path}")
    ping=$(realpath "${3:?window ping path}")
    require_tools Xvfb xauth xdotool xwininfo xprop import curl ${HXZ_WINDOW_MANAGER:-}
    require_free_demo_ports
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    export WEBKIT_DISABLE_DMABUF_RENDERER=1
    report_leaks "$work"
    unset XDG_DESKTOP_DIR XDG_CONFIG_HOME
    under_xvfb bash "$0" --inside "$launcher" "$demo" "$work" "$ping"
    exit $?
fi

launcher=$2
demo=$3
work=$4
ping=$5
# The launcher has handled the input before: its window WINDOW answers the window manager's ping.
answers() { "$ping" "$1" 5000 >/dev/null || fail "the launcher does not answer"; }
trap kill_pids EXIT

if [[ -n "${HXZ_WINDOW_MANAGER:-}" ]]; then
    "$HXZ_WINDOW_MANAGER" >"$work/wm.out" 2>&1 &
    pids+=($!)
    wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
    poll_while "${pids[-1]}" wm_running || fail "$HXZ_WINDOW_MANAGER did not start: $(cat "$work/wm.out")"
fi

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
# Left, top, width and height of window WINDOW on the screen: every click below is reckoned
# from them, as a window manager may place the window elsewhere than asked.
geometry() {
    echo "$(field "$1" "Absolute upper-left X") $(field "$1" "Absolute upper-left Y")" \
        "$(field "$1" Width) $(field "$1" Height)"
}

"$demo" --report-log "$work/reports.log" >"$work/demo.out" 2>"$work/demo.err" &
demo_pid=$!
pids+=("$demo_pid")
demo_listening "$demo_pid" "$work/demo.out" ||
    fail "the demo platform did not start: $(cat "$work/demo.err")"

mkdir -p "$work"/{tmp,data,home,cwd}
log="$work/tmp/aa_updateself_6072hxz_log.txt"
start_launcher() {
    (
        enter_home "$work"
        exec "$launcher" noupdate=1 >"$work/out" 2>"$work/err"
    ) &
    main=$!
    pids+=("$main")
    poll_while "$main" logged "timer check login DownloadOk(show_web)" ||
        fail "the login page was never shown (stderr: $(cat "$work/err"))"
}
# Types an account into the login page and submits it with Enter, once more (over what the
# field holds) when the page's answer does not come: a window manager may have taken the first
# click for the window's activation, or the page may not have been ready for the keys.
enter_game() {
    sleep 1
    login=$(window_sized Tkplloginfrm 1199 703) || fail "no login window"
    local left top attempt
    read -r left top _ _ < <(geometry "$login")
    # The login page is drawn over the account field: neither the window's key colour nor the
    # bare screen shows there any more (slow starts draw late, under a window manager later).
    page_drawn() {
        local pixel
        viewable "$login" || return 1
        pixel=$(import -window root -crop "1x1+$((left + 299 + 640))+$((top + 189 + 104))" \
            -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -n 1)
        [[ -n "$pixel" && "$pixel" != "#FF00FF" && "$pixel" != "#000000" ]]
    }
    poll_while "$main" page_drawn || fail "the login page was not drawn"
    for attempt in 1 2 3; do
        xdotool windowfocus --sync "$login" || true
        [[ -z "${HXZ_WINDOW_MANAGER:-}" ]] || xdotool windowactivate --sync "$login" || true
        # The account field of the login panel, then Enter submits the form.
        xdotool mousemove "$((left + 299 + 640))" "$((top + 189 + 104))" click 1
        sleep 0.8
        # The first click may only have activated the window.
        [[ -z "${HXZ_WINDOW_MANAGER:-}" ]] || { xdotool click 1 && sleep 0.5; }
        xdotool key ctrl+a
        xdotool type --delay 30 "abc"
        xdotool key Return
        POLL_LIMIT=60 poll_while "$main" logged "login stop jumpurl:" && return 0
    done
    fail "the login page did not take the account: $(cat "$log")"
}
start_launcher
enter_game

poll_while "$main" logged "fix login stop jumpurl:http://127.0.0.1:8072/hxz/zelkor_gameboot.php?zoneid=6&account=abc&exeparam_showlogin=5&g_ad_pm_id=" ||
    fail "the game boot was not taken over: $(cat "$log")"
game_at_default() { window_sized Tkplgamefrm 1110 688 >/dev/null; }
poll_while "$main" game_at_default || fail "no 1110x688 game window"
game=$(window_sized Tkplgamefrm 1110 688)
[[ $(field "$game" "Absolute upper-left X") == 128 && $(field "$game" "Absolute upper-left Y") == 20 ]] ||
    fail "the game window is not at 128,20"
# Under a window manager the borderless window stays borderless: the manager adds no frame.
if [[ -n "${HXZ_WINDOW_MANAGER:-}" ]]; then
    unframed() { xprop -id "$game" _NET_FRAME_EXTENTS | grep -q "= 0, 0, 0, 0$"; }
    poll_while "$main" unframed ||
        fail "the window manager framed the game window: $(xprop -id "$game" _NET_FRAME_EXTENTS)"
fi
login_hidden() { ! viewable "$login"; }
poll_while "$main" login_hidden || fail "the login window still shows"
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
read -r l t w h < <(geometry "$game")
menu_left=$((l + w - 92))
menu_top=$((t + 2 + 18))
xdotool mousemove "$((menu_left + 11))" "$((t + 2 + 7))" click 1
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
xdotool mousemove "$((l + 3 + 60))" "$((t + h - 3 - 33))" click 1
poll_while "$main" logged "game NewWindow:http://127.0.0.1:8072/hxz/client_command.html?screen=1280*720" ||
    fail "the fixed-size command did not arrive: $(cat "$log")"
game_fixed() { window_sized Tkplgamefrm 1280 720 >/dev/null; }
poll_while "$main" game_fixed || fail "the game window did not take 1280x720"
grep -q '^gw=1280' "$work/tmp/"*param*.ini || fail "1280 not saved as gw"

# "返回登录" in the bottom bar takes the page back to the login page: the launcher cancels it
# and the login window comes back.
game=$(window_sized Tkplgamefrm 1280 720)
sleep 0.5
read -r l t w h < <(geometry "$game")
xdotool mousemove "$((l + 734))" "$((t + 680))" click 1
poll_while "$main" logged "game stop jumpurl:http://127.0.0.1:8072/hxz/login/index.php" ||
    fail "the way back to the login page was not taken: $(cat "$log")"
background_shown() {
    local id
    for id in $(windows_of TDLGBG); do
        viewable "$id" && return 0
    done
    return 1
}
login_back() { viewable "$login" && background_shown && ! viewable "$game"; }
poll_while "$main" login_back ||
    fail "the login window and its background did not come back in place of the game"

stop_launcher() {
    kill -TERM "$main"
    poll_while "$main" false || true
    wait "$main" || fail "the launcher did not exit cleanly"
    local kept=() pid
    for pid in "${pids[@]}"; do
        [[ "$pid" == "$main" ]] || kept+=("$pid")
    done
    pids=("${kept[@]}")
}
stop_launcher
pass "from login to game and back"

# --- A second start at a saved 800x600 --------------------------------------------------------
param=$(ls "$work/tmp/"*param*.ini)
sed -i -e 's/^gx=.*/gx=100/' -e 's/^gy=.*/gy=50/' -e 's/^gw=.*/gw=800/' -e 's/^gh=.*/gh=600/' \
    "$param"
: >"$log"
start_launcher
enter_game
at_saved() { window_sized Tkplgamefrm 800 600 >/dev/null; }
poll_while "$main" at_saved ||
    fail "the saved 800x600 did not open as 800x600: $(for id in $(windows_of Tkplgamefrm); do geometry "$id"; done)"
game=$(window_sized Tkplgamefrm 800 600)
[[ $(geometry "$game") == "100 50 800 600" ]] || fail "the game window is at $(geometry "$game")"
poll_while "$main" logged "game jumpurl:http://127.0.0.1:8072/hxz/game.php" ||
    fail "the game page was not opened: $(cat "$log")"
sleep 1
shots=${HXZ_GAME_SHOTS:-}
[[ -z "$shots" ]] || import -window root "$shots/game-800x600.png" 2>/dev/null || true

# Every corner and edge resizes the window, the icon's corner and the close button's included:
# name, the point pressed (from the left and top, or negative from the right and bottom), the
# pointer's move, and which of left, top, width, height follow it (+1 with it, -1 against it).
drag() {
    xdotool mousemove "$1" "$2" mousedown 1
    sleep 0.2
    xdotool mousemove "$(($1 + $3))" "$(($2 + $4))"
    sleep 0.2
    xdotool mouseup 1
}
resized_cases=(
    "top-left 5 2 -20 -10 1 1 -1 -1"
    "top-right -10 5 20 -10 0 1 1 -1"
    "top 300 1 0 -10 0 1 0 -1"
    "left 1 300 -15 0 1 0 -1 0"
    "right -2 300 15 0 0 0 1 0"
    "bottom 300 -2 0 15 0 0 0 1"
    "bottom-left 2 -2 -10 10 1 0 -1 1"
    "bottom-right -2 -2 10 10 0 0 1 1"
)
for row in "${resized_cases[@]}"; do
    read -r name px py dx dy fl ft fw fh <<<"$row"
    read -r l t w h < <(geometry "$game")
    ((px < 0)) && px=$((w + px))
    ((py < 0)) && py=$((h + py))
    drag "$((l + px))" "$((t + py))" "$dx" "$dy"
    want="$((l + fl * dx)) $((t + ft * dy)) $((w + fw * dx)) $((h + fh * dy))"
    resized() { [[ $(geometry "$game") == "$want" ]]; }
    poll_while "$main" resized ||
        fail "the $name drag left the window at $(geometry "$game"), not $want"
done

# A move alone is saved once it ends.
read -r l t w h < <(geometry "$game")
drag "$((l + 300))" "$((t + 10))" 40 30
moved_and_saved() { grep -q "^gx=$((l + 40))" "$param" && grep -q "^gy=$((t + 30))" "$param"; }
poll_while "$main" moved_and_saved ||
    fail "the move to $((l + 40)),$((t + 30)) was not saved: $(grep '^g' "$param" | tr '\n' ' ')"
restored="$((l + 40)) $((t + 30)) $w $h"

# Maximised is the screen's width from (0, 0) and the work area's height: the screen's without a
# window manager, what the window manager leaves free under one.
work_height=768
if area=$(xprop -root _NET_WORKAREA 2>/dev/null | sed -nE 's/.*= *[0-9]+, *[0-9]+, *[0-9]+, *([0-9]+).*/\1/p') &&
    [[ -n "$area" ]]; then
    work_height=$area
fi
maximised_at="0 0 1366 $work_height"
maximised() { [[ $(geometry "$game") == "$maximised_at" ]]; }
# A double click on the title maximises, and a second one, however soon after the first, puts
# it back where it was, which stays saved; each step waits until the launcher has handled what
# came before.
answers "$game"
read -r l t w h < <(geometry "$game")
xdotool mousemove "$((l + 300))" "$((t + 10))" click --repeat 2 --delay 80 1
poll_while "$main" maximised || fail "maximised at $(geometry "$game"), not $maximised_at"
answers "$game"
read -r l t w h < <(geometry "$game")
xdotool mousemove "$((l + 300))" "$((t + 10))" click --repeat 2 --delay 80 1
back_in_place() { [[ $(geometry "$game") == "$restored" ]]; }
poll_while "$main" back_in_place || fail "restored at $(geometry "$game"), not $restored"
saved() {
    local key values=()
    for key in gx gy gw gh; do
        values+=("$(tr -d '\r' <"$param" | sed -n "s/^$key=//p")")
    done
    echo "${values[*]}"
}
[[ $(saved) == "$restored" ]] || fail "saved $(saved), not $restored"

# The maximise button (left of the close button) does the same, and the restore button in its
# place puts it back.
read -r l t w h < <(geometry "$game")
xdotool mousemove "$((l + w - 2 - 2 * 18 + 9))" "$((t + 2 + 9))" click 1
poll_while "$main" maximised || fail "the maximise button left it at $(geometry "$game")"
sleep 0.5
[[ -z "$shots" ]] || import -window root "$shots/game-maximised.png" 2>/dev/null || true
answers "$game"
read -r l t w h < <(geometry "$game")
xdotool mousemove "$((l + w - 2 - 2 * 18 + 9))" "$((t + 2 + 9))" click 1
poll_while "$main" back_in_place || fail "restored at $(geometry "$game"), not $restored"
sleep 0.5
[[ -z "$shots" ]] || import -window root "$shots/game-restored.png" 2>/dev/null || true

# The cache dialog from the game menu: a fixed size, which its size hints say.
read -r l t w h < <(geometry "$game")
xdotool mousemove "$((l + w - 92 + 9))" "$((t + 2 + 9))" click 1
sleep 0.5
xdotool key Down Down Down Return
dialog_shown() { window_sized Tclearfrm 318 231 >/dev/null; }
poll_while "$main" dialog_shown || fail "the cache dialog did not open"
dialog=$(window_sized Tclearfrm 318 231)
# GTK may set the size hints a moment after the window is mapped.
fixed_hints() {
    local hints
    hints=$(xprop -id "$dialog" WM_NORMAL_HINTS)
    grep -q "minimum size: 318 by 231" <<<"$hints" && grep -q "maximum size: 318 by 231" <<<"$hints"
}
poll_while "$main" fixed_hints ||
    fail "the cache dialog can be resized: $(xprop -id "$dialog" WM_NORMAL_HINTS)"
sleep 0.5
[[ -z "$shots" ]] || import -window root "$shots/cache-dialog.png" 2>/dev/null || true
xdotool key Escape

stop_launcher
pass "the game window at a saved size: edges, move, maximise and the fixed cache dialog"
