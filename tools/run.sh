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

# No display: run under Xvfb, take a screenshot once the login page had time to show.
seconds="${HXZ_RUN_SECONDS:-12}"
shot="$out/screenshot.png"
WEBKIT_DISABLE_DMABUF_RENDERER=1 HXZ_SHOT="$shot" HXZ_SECONDS="$seconds" HXZ_BIN="$root/build/linux-release/hxzlogin" \
    xvfb-run -a -s "-screen 0 1366x768x24" bash -c '
        (command -v xcompmgr >/dev/null && xcompmgr >/dev/null 2>&1 &)
        "$HXZ_BIN" "$@" &
        pid=$!
        sleep "$HXZ_SECONDS"
        import -window root "$HXZ_SHOT"
        kill -TERM "$pid"
        wait "$pid"
    ' bash "$@"
echo "No display: the launcher ran under Xvfb for ${seconds}s."
echo "Screenshot: $shot"
echo "Launcher log: $logfile"
echo "Demo platform log: $out/demo-platform.log"
