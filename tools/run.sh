#!/usr/bin/env bash
# Sets up what is missing, builds the launcher and the local demo platform, starts the demo
# platform on 127.0.0.1 and runs the launcher against it. With no display the launcher runs
# under Xvfb for a while, a screenshot is saved and its path printed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash tools/deps.sh --linux-only
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release --target hxzlogin demo-platform

out="$root/build/run"
mkdir -p "$out"
"$root/build/linux-release/demo-platform" --log "$out/demo-platform.log" &
demo=$!
launcher=""
cleanup() {
    [[ -n "$launcher" ]] && kill "$launcher" 2>/dev/null || true
    kill "$demo" 2>/dev/null || true
    wait 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 1 50); do
    curl -sf -o /dev/null http://127.0.0.1:8072/hxz/login/index.php && break
    sleep 0.1
done

logfile="${TMPDIR:-/tmp/hxzlogin-$(id -u)}/aa_updateself_6072hxz_log.txt"
if [[ -n "${DISPLAY:-}" ]]; then
    "$root/build/linux-release/hxzlogin" "$@"
    echo "Launcher log: $logfile"
    exit 0
fi

# No display: run under Xvfb. Once the login page shows, its screenshot is saved; then an
# account is typed into the demo login page and the game entered, and once the game page
# shows, the game window's screenshot is saved too.
seconds="${HXZ_RUN_SECONDS:-30}"  # the longest wait for each page
shot="$out/screenshot.png"
game_shot="$out/game-screenshot.png"
rm -f "$shot" "$game_shot"
WEBKIT_DISABLE_DMABUF_RENDERER=1 HXZ_SHOT="$shot" HXZ_GAME_SHOT="$game_shot" HXZ_SECONDS="$seconds" \
    HXZ_BIN="$root/build/linux-release/hxzlogin" HXZ_LOG="$logfile" \
    bash "$root/tests/e2e/with-xvfb.sh" bash -c '
        (command -v xcompmgr >/dev/null && xcompmgr >/dev/null 2>&1 &)
        # Only what this run logs counts.
        start=0
        [[ -f "$HXZ_LOG" ]] && start=$(wc -l <"$HXZ_LOG")
        logged() { tail -n +"$((start + 1))" "$HXZ_LOG" 2>/dev/null | grep -qF -- "$1"; }
        "$HXZ_BIN" "$@" &
        pid=$!
        for _ in $(seq 1 "$((HXZ_SECONDS * 10))"); do
            logged "timer check login DownloadOk(show_web)" && break
            sleep 0.1
        done
        sleep 2
        import -window root "$HXZ_SHOT"
        # The login window, 1199 x 703, holds the demo login page; its account field, then
        # Enter, enters the game.
        login=""
        for id in $(xdotool search --classname Tkplloginfrm 2>/dev/null); do
            if xwininfo -id "$id" | grep -q "Width: 1199"; then
                login=$id
            fi
        done
        if [[ -n "$login" ]]; then
            left=$(xwininfo -id "$login" | sed -n "s/^ *Absolute upper-left X: *//p")
            top=$(xwininfo -id "$login" | sed -n "s/^ *Absolute upper-left Y: *//p")
            xdotool windowfocus --sync "$login" 2>/dev/null || true
            xdotool mousemove "$((left + 939))" "$((top + 293))" click 1
            sleep 0.3
            xdotool type --delay 30 "demo"
            xdotool key Return
            for _ in $(seq 1 "$((HXZ_SECONDS * 10))"); do
                logged "game jumpurl:" && break
                sleep 0.1
            done
            sleep 3
            import -window root "$HXZ_GAME_SHOT"
        fi
        kill -TERM "$pid"
        wait "$pid"
    ' bash "$@"
echo "No display: the launcher ran under Xvfb."
echo "Screenshot of the login screen: $shot"
if [[ -f "$game_shot" ]]; then
    echo "Screenshot of the game window after logging in: $game_shot"
else
    echo "The login window was not found: no game window screenshot."
fi
echo "Launcher log: $logfile"
echo "Demo platform log: $out/demo-platform.log"
