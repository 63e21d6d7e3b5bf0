#!/usr/bin/env bash
# The cache dialog end to end: the launcher under Xvfb with a tray, the dialog opened from the
# tray icon's menu, the button staying shut until YES is typed, and a cleaning run with the
# browser-cache box checked: the progress lines appear in the dialog's log, the cleaning
# script runs (a resolvectl of the test's own records the flush) and deletes itself. That a
# click started nothing is known once the dialog answers the window manager's ping
# (WINDOW_PING, tests/e2e/WindowPing.cpp): the launcher has handled the click.
#
#   cache.sh LAUNCHER WINDOW_PING [OUTPUT_DIR]   (the dialog's screenshots go to OUTPUT_DIR)
#   cache.sh --inside LAUNCHER WORK OUTPUT_DIR WINDOW_PING   the part that runs under its X server
set -euo pipefail

source "$(dirname "$(realpath "$0")")/lib.sh"

if [[ "${1:-}" != "--inside" ]]; then
    launcher=$(realpath "${1:?launcher path}")
    ping=$(realpath "${2:?window ping path}")
    out=${3:-}
    require_tools Xvfb xauth xdotool xwininfo import convert trayer
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    [[ -n "$out" ]] || out="$work/out"
    mkdir -p "$out" "$work/tmp" "$work/data" "$work/home" "$work/cwd" "$work/bin"
    use_home "$work"
    export XDG_CACHE_HOME="$work/home/cache"
    export WEBKIT_DISABLE_DMABUF_RENDERER=1
    report_leaks "$work"
    unset XDG_DESKTOP_DIR XDG_CONFIG_HOME
    # Exit status 75: the tray could not be started, which has happened for a whole X server
    # session at a time; a second session is tried then.
    for session in 1 2; do
        status=0
        under_xvfb bash "$0" --inside "$launcher" "$work" "$(realpath "$out")" "$ping" || status=$?
        ((status == 75)) || exit "$status"
    done
    fail "trayer did not start in two X server sessions"
fi

launcher=$2
work=$3
out=$4
ping=$5
cd "$work/cwd"
trap kill_pids EXIT

viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "IsViewable"; }
geometry_field() { xwininfo -id "$1" | sed -n "s/^ *$2: *//p"; }
shown_window() {
    local id
    for id in $(xdotool search --classname "$1" 2>/dev/null); do
        if viewable "$id" && [[ $(geometry_field "$id" Width) == "$2" ]]; then
            echo "$id"
            return 0
        fi
    done
    return 1
}
# Mean brightness (0..255) of a w x h area at x,y of a picture.
brightness() { convert "$1" -crop "$4x$5+$2+$3" -format "%[fx:int(255*mean)]" info:; }

# The cleaning script finds this resolvectl first on its path.
marks="$work/resolvectl.calls"
cat >"$work/bin/resolvectl" <<SCRIPT
#!/bin/sh
echo "\$*" >>"$marks"
SCRIPT
chmod +x "$work/bin/resolvectl"

trayer --edge top --align right --widthtype request --height 24 >"$work/trayer.out" 2>&1 &
tray_pid=$!
pids+=("$tray_pid")
if ! poll_while "$tray_pid" bash -c '[[ -n $(xdotool search --class trayer 2>/dev/null) ]]'; then
    status=0
    wait "$tray_pid" || status=$?
    echo "trayer ended with status $status on $DISPLAY: $(cat "$work/trayer.out")" >&2
    exit 75
fi

PATH="$work/bin:$PATH" "$launcher" noupdate=1 >"$work/out" 2>"$work/err" &
main=$!
pids+=("$main")

find_tray_icon() {
    local id
    for id in $(xdotool search --classname hxzlogin 2>/dev/null); do
        if viewable "$id" && (($(geometry_field "$id" Width) <= 64)); then
            echo "$id"
            return 0
        fi
    done
    return 1
}
poll_while "$main" find_tray_icon >/dev/null || fail "no tray icon of the launcher (stderr: $(cat "$work/err"))"
icon=$(find_tray_icon)
icon_x=$(($(geometry_field "$icon" "Absolute upper-left X") + $(geometry_field "$icon" Width) / 2))
icon_y=$(($(geometry_field "$icon" "Absolute upper-left Y") + $(geometry_field "$icon" Height) / 2))

# The tray menu: reload, show/hide, clear cache, hosts, quit.
xdotool mousemove "$icon_x" "$icon_y" click 3
sleep 0.5
xdotool key Down Down Down Return
poll_while "$main" shown_window Tclearfrm 318 >/dev/null || fail "the tray menu did not show the cache dialog"
dialog=$(shown_window Tclearfrm 318)
[[ $(geometry_field "$dialog" Height) == 231 ]] || fail "the dialog is not 318x231"
left=$(geometry_field "$dialog" "Absolute upper-left X")
top=$(geometry_field "$dialog" "Absolute upper-left Y")
((left == 524 && top == 268)) || fail "the dialog is at $left,$top, not centred on the screen"
# The dialog as the screen shows it (above the top-most login window).
shot() { import -window root -crop "318x231+$left+$top" +repage "$1"; }
sleep 0.5
shot "$out/cache-dialog-shown.png"
memo_before=$(brightness "$out/cache-dialog-shown.png" 6 152 300 70)

# Check the browser-cache box, then click the button before YES: nothing runs.
xdotool mousemove "$((left + 30))" "$((top + 24))" click 1
xdotool mousemove "$((left + 176 + 48))" "$((top + 111 + 16))" click 1
"$ping" "$dialog" 5000 >/dev/null || fail "the dialog did not answer after the click"
[[ ! -e "$marks" ]] || fail "the button cleaned before YES was typed"
[[ -z $(ls "$work/tmp"/aa_*_zelkor_clear_cache.sh 2>/dev/null) ]] || fail "a script was written before YES"

# Type yes and click: the run adds its lines and the script flushes and deletes itself.
# Each step waits until the dialog has handled the input before it. Without a window manager a
# click moves no keyboard focus between windows, and the login window's refreshes may have taken
# it: the test gives it to the dialog, as a window manager's click would.
xdotool windowfocus --sync "$dialog"
xdotool mousemove "$((left + 24 + 60))" "$((top + 111 + 10))" click 1
"$ping" "$dialog" 5000 >/dev/null || fail "the dialog did not answer after the click in its box"
xdotool type --delay 50 yes
"$ping" "$dialog" 5000 >/dev/null || fail "the dialog did not answer after the typing"
xdotool mousemove "$((left + 176 + 48))" "$((top + 111 + 16))" click 1
poll_while "$main" test -s "$marks" || fail "the cleaning script did not run"
[[ $(cat "$marks") == "flush-caches" ]] || fail "the script called resolvectl with: $(cat "$marks")"
script_gone() { [[ -z $(ls "$work/tmp"/aa_*_zelkor_clear_cache.sh 2>/dev/null) ]]; }
poll_while "$main" script_gone || fail "the script did not delete itself: $(ls "$work/tmp")"
sleep 0.5
shot "$out/cache-dialog-cleaned.png"
memo_after=$(brightness "$out/cache-dialog-cleaned.png" 6 152 300 70)
((memo_after < memo_before)) ||
    fail "the dialog's log shows no lines after the run (brightness $memo_before -> $memo_after)"

# The button is shut again: a second click starts nothing.
rm -f "$marks"
xdotool mousemove "$((left + 176 + 48))" "$((top + 111 + 16))" click 1
"$ping" "$dialog" 5000 >/dev/null || fail "the dialog did not answer after the second click"
[[ -z $(ls "$work/tmp"/aa_*_zelkor_clear_cache.sh 2>/dev/null) ]] ||
    fail "the button stayed enabled after the run: a script was written"
[[ ! -e "$marks" ]] || fail "the button stayed enabled after the run"

kill -TERM "$main"
status=0
wait "$main" || status=$?
[[ $status -eq 0 ]] || fail "the launcher answered SIGTERM with $status (stderr: $(cat "$work/err"))"
pass "the cache dialog from the tray menu"
