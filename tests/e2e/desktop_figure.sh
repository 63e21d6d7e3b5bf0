#!/usr/bin/env bash
# The desktop figure under Xvfb, run by a launcher whose profile switches it on: the figure's
# window found by its class, placed above the bottom-right corner at its picture's size and
# animating; its autostart entry in the user's own folder; a second figure ending at once; a double
# click starting the launcher named in its INI file; a drag moving it; a launcher starting the
# figure's copy from the user's data folder; and the entry of a user who is not root.
#
#   desktop_figure.sh FIGURE_LAUNCHER OUT_DIR          runs the whole test under its own X server
#   desktop_figure.sh --inside FIGURE_LAUNCHER WORK OUT_DIR   the part that runs under its X server
set -euo pipefail

source "$(dirname "$(realpath "$0")")/lib.sh"

if [[ "${1:-}" != "--inside" ]]; then
    launcher=$(realpath "${1:?launcher path}")
    out=${2:?output folder}
    require_tools Xvfb xauth xdotool xwininfo import convert compare runuser
    mkdir -p "$out"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/tmp" "$work/data" "$work/home" "$work/bin"
    use_home "$work"
    export WEBKIT_DISABLE_DMABUF_RENDERER=1
    report_leaks "$work"
    under_xvfb bash "$0" --inside "$launcher" "$work" "$(realpath "$out")"
    exit $?
fi

launcher=$2
work=$3
out=$4
trap kill_pids EXIT

# Bounded polls: up to about 20 seconds.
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
geometry_of() {
    local info
    info=$(xwininfo -id "$1")
    echo "$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")" \
        "$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")" \
        "$(sed -n 's/^ *Width: *//p' <<<"$info")" "$(sed -n 's/^ *Height: *//p' <<<"$info")"
}

# The figure runs as a copy in a folder of its own; its INI file names the launcher to start,
# here a script that leaves a mark.
figure="$work/bin/zelkor_HxzDesktopAniS5.exe"
cp "$launcher" "$figure"
printf '#!/bin/sh\ntouch "%s/launched"\n' "$work" >"$work/launcher.sh"
chmod +x "$work/launcher.sh"
printf '[setup]\r\nsrcpath=%s\r\n' "$work/launcher.sh" >"$figure.ini"

HXZ_TEST_AUTOSTART=1 "$figure" "startani=1&noupdate=1" \
    >"$work/figure.out" 2>"$work/figure.err" &
first=$!
pids+=("$first")
poll_while "$first" has_mapped TRvbDesktopAniS5 1 ||
    fail "no figure window of class TRvbDesktopAniS5 (stderr: $(cat "$work/figure.err"))"
window=$(mapped_windows TRvbDesktopAniS5 | head -1)
read -r left top width height < <(geometry_of "$window")
# Without a window manager the work area is the whole 1366x768 screen.
[[ "$width x $height" == "89 x 54" ]] || fail "the figure is ${width}x${height}, not 89x54"
((left == 1366 - 2 * 89 && top == 768 - 2 * 54)) || fail "the figure is at $left,$top"

# The picture animates: two shots of the figure differ within a few frames.
shot() { import -window root -crop "89x54+$left+$top" +repage "$1" 2>/dev/null; }
colours_of() { convert "$1" -format "%k" info:; }
# The window may be mapped a moment before its first frame is drawn.
drawn() { shot "$work/frame-a.png" && (($(colours_of "$work/frame-a.png") > 20)); }
poll_while "$first" drawn || fail "the figure shows only $(colours_of "$work/frame-a.png") colours"
changed() {
    shot "$work/frame-b.png" || return 1
    local diff
    diff=$(compare -metric AE "$work/frame-a.png" "$work/frame-b.png" null: 2>&1 || true)
    [[ "$diff" != 0 ]]
}
poll_while "$first" changed || fail "the figure does not animate"
import -window root -crop "360x200+$((left - 260))+$((top - 120))" +repage "$out/desktop_figure.png"
convert "$work/frame-a.png" -scale 400% "$out/desktop_figure_zoom.png"

# The autostart entry, in the user's own folder, runs this program with the three logon switches.
entry_name=zelkor_corvane_hxz_loginexe_5.desktop
entry="$work/home/.config/autostart/$entry_name"
[[ -f "$entry" ]] || fail "no autostart entry at $entry"
grep -qxF "Exec=$figure \"autorun=1&noupdate=1&startani=1\"" "$entry" ||
    fail "autostart entry: $(cat "$entry")"

# A second figure ends at once and leaves the first alone.
status=0
timeout 60 "$figure" "startani=1" >"$work/second.out" 2>"$work/second.err" || status=$?
[[ $status -eq 0 ]] || fail "the second figure exited with $status"
[[ $(mapped_windows TRvbDesktopAniS5 | wc -l) -eq 1 ]] || fail "a second figure window appeared"

# A double click starts the launcher named in the INI file.
xdotool mousemove $((left + 44)) $((top + 27))
sleep 0.3
xdotool click --repeat 2 --delay 60 1
launched() { [[ -e "$work/launched" ]]; }
poll_while "$first" launched || fail "the double click started no launcher"

# Dragging moves the figure.
xdotool mousemove $((left + 44)) $((top + 27)) mousedown 1
sleep 0.3
xdotool mousemove $((left - 56)) $((top - 73))
sleep 0.3
xdotool mouseup 1
moved() {
    local l t w h
    read -r l t w h < <(geometry_of "$window")
    ((l != left || t != top))
}
poll_while "$first" moved || fail "the figure did not move with the mouse"

kill -TERM "$first"
status=0
wait "$first" || status=$?
[[ $status -eq 0 ]] || fail "the figure exited with $status on SIGTERM"
pids=()
[[ ! -s "$work/figure.err" ]] || fail "the figure wrote to stderr: $(cat "$work/figure.err")"

# A launcher with the feature on copies itself into the user's data folder, tells the copy where
# it is and starts it.
cp "$launcher" "$work/bin/hxzlogin"
"$work/bin/hxzlogin" "noupdate=1" >"$work/launcher.out" 2>"$work/launcher.err" &
main=$!
pids+=("$main")
poll_while "$main" has_mapped TRvbDesktopAniS5 1 ||
    fail "the launcher started no figure (stderr: $(cat "$work/launcher.err"))"
copy="$work/data/vrtqgame/hxz/zelkor_HxzDesktopAniS5.exe"
cmp -s "$launcher" "$copy" || fail "the figure's copy differs from the launcher"
grep -qF "srcpath=$work/bin/hxzlogin" "$copy.ini" || fail "figure INI: $(cat "$copy.ini")"
copy_pid=$(xdotool search --classname TRvbDesktopAniS5 getwindowpid 2>/dev/null | head -1)
[[ -n "$copy_pid" ]] && pids+=("$copy_pid")
kill -TERM "$main"
status=0
wait "$main" || status=$?
[[ $status -eq 0 ]] || fail "the launcher exited with $status on SIGTERM"
[[ -n "$copy_pid" ]] && kill -TERM "$copy_pid" 2>/dev/null
pids=()
# A figure's window, even one no longer on screen, makes the next figure end at once, and a
# figure ending under the leak checker keeps its window until its process is gone.
no_figure() {
    [[ -z "$copy_pid" ]] || ! kill -0 "$copy_pid" 2>/dev/null || return 1
    [[ -z $(xdotool search --classname TRvbDesktopAniS5 2>/dev/null) ]]
}
poll_while $$ no_figure || fail "the figure's copy did not end"

# A user who is not root gets an entry of their own too, with XDG_CONFIG_HOME naming the folder.
user=nobody
uwork="$work/user"
mkdir -p "$uwork/tmp" "$uwork/data" "$uwork/home" "$uwork/config" "$uwork/bin"
cp "$launcher" "$uwork/bin/figure"
cp "$XAUTHORITY" "$uwork/xauth"
chmod 711 "$work"
chown -R "$user" "$uwork"
runuser -u "$user" -- env HOME="$uwork/home" TMPDIR="$uwork/tmp" XDG_DATA_HOME="$uwork/data" \
    XDG_CONFIG_HOME="$uwork/config" XAUTHORITY="$uwork/xauth" HXZ_TEST_AUTOSTART=1 \
    "$uwork/bin/figure" "startani=1&noupdate=1" >"$work/user.out" 2>"$work/user.err" &
unprivileged=$!
pids+=("$unprivileged")
user_entry="$uwork/config/autostart/$entry_name"
has_entry() { [[ -f "$user_entry" ]]; }
poll_while "$unprivileged" has_entry ||
    fail "no autostart entry for $user at $user_entry (stderr: $(cat "$work/user.err"))"
[[ $(stat -c %U "$user_entry") == "$user" ]] || fail "the entry belongs to $(stat -c %U "$user_entry")"
grep -qxF "Exec=$uwork/bin/figure \"autorun=1&noupdate=1&startani=1\"" "$user_entry" ||
    fail "the unprivileged entry: $(cat "$user_entry")"
kill -TERM "$unprivileged"
wait "$unprivileged" || true
pids=()
pass "the desktop figure and a per-user autostart entry"
