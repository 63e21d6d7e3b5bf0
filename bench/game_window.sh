#!/usr/bin/env bash
# Game window benchmarks: the launcher's game window against a bare WebKitGTK window showing the
# same game page (bare_webkit --game), both against the demo platform on 127.0.0.1:8072/8073
# with its still game page (--still-game: the scene is drawn once, the page runs no timer), in
# one run, alternating, median of each:
#   - the game boot to the game page shown: from the launcher's "fix login stop jumpurl:" line
#     (written as it takes the boot navigation over) or the bare window's "boot" mark (written as
#     it starts loading the same boot address) to the game page's first button showing on the
#     screen (bench/game_shown, polling every 2 ms);
#   - PSS of the process tree (the program and its WebKit processes) 2 s after the game page
#     shows; for the launcher with the login page kept in its hidden login window;
#   - CPU time of the process tree over the next IDLE seconds, and of the program's own process.
# Goals (a "goal" line each, see goal.sh): boot to game page shown at most 1.10x the bare
# window's, PSS at most 1.30x, idle CPU at most 0.1 % of a core above the bare window's.
#
#   bench/game_window.sh [--check] [BUILD_DIR] [ROUNDS] [IDLE_SECONDS]
#   (default build/linux-release, 5, 60)
#
# With GAME_WINDOW_REQUEST_LOG=FILE the demo platform's request log (times to the millisecond)
# goes to FILE, to see where the time of a round goes.
#
# Build first: cmake --preset linux-release && cmake --build --preset linux-release \
#   --target hxzlogin demo-platform bare_webkit game_shown
set -euo pipefail

source "$(dirname "$(realpath "$0")")/../tests/e2e/lib.sh"
# shellcheck source=bench/goal.sh
source "$(dirname "$(realpath "$0")")/goal.sh"
# shellcheck source=bench/lib.sh
source "$(dirname "$(realpath "$0")")/lib.sh"
goal_arguments "$@"
set -- "${goal_args[@]}"
fail() {
    echo "game_window: $*" >&2
    exit 1
}

if [[ "${1:-}" != "--inside" ]]; then
    build=$(realpath "${1:-build/linux-release}")
    rounds=${2:-5}
    idle=${3:-60}
    for program in hxzlogin demo-platform bench/game_shown bench/bare_webkit; do
        [[ -x "$build/$program" ]] || fail "$build/$program is missing (see the build line above)"
    done
    command -v xdotool >/dev/null || fail "xdotool is not installed"
    require_free_demo_ports
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work"/{tmp,data,home,cwd}
    use_home "$work"
    export WEBKIT_DISABLE_DMABUF_RENDERER=1
    unset XDG_DESKTOP_DIR XDG_CONFIG_HOME
    under_xvfb bash "$0" --inside "$build" "$rounds" "$idle" "$work"
    exit $?
fi

build=$2
rounds=$3
idle=$4
work=$5
login_url=http://127.0.0.1:8072/hxz/login/index.php
boot_url="http://127.0.0.1:8072/hxz/zelkor_gameboot.php?zoneid=6&account=abc&exeparam_showlogin=5&g_ad_pm_id="
log="$TMPDIR/aa_updateself_6072hxz_log.txt"
marker="$work/bare.marker"
# The game page's first button in the bottom bar: the game window's default place on this
# screen is 128,20 (1110 x 688) and its view starts at 3,24 (1104 x 661); the button's face
# lies 25 pixels in from the view's left and 34 up from its bottom.
probe=(156 671)
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"

start_demo_platform "$build" "$work" --still-game --log "${GAME_WINDOW_REQUEST_LOG:-/dev/null}"

# PIDs -> "pss private" in kB, summed. PSS shares a library's pages among every process on the
# machine that maps them (other WebKit programs too); the private pages are the tree's alone.
memory_kb() {
    local pid
    for pid in "$@"; do
        cat "/proc/$pid/smaps_rollup" 2>/dev/null || true
    done | awk '/^Pss:/ { p += $2 } /^Private_(Clean|Dirty):/ { u += $2 } END { print p + 0, u + 0 }'
}
cpu_ticks() { # PIDs -> summed utime + stime in clock ticks
    local total=0 pid t
    for pid in "$@"; do
        # Fields after the command name (which may hold blanks): utime and stime are 12 and 13.
        t=$(sed 's/^.*) //' "/proc/$pid/stat" 2>/dev/null | awk '{ print $12 + $13 }' || echo 0)
        total=$((total + ${t:-0}))
    done
    echo "$total"
}
hz=$(getconf CLK_TCK)
wait_for() { # FILE TEXT PID
    local i
    for ((i = 0; i < 600; i++)); do
        grep -qF "$2" "$1" 2>/dev/null && return 0
        kill -0 "$3" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}
# PID -> "pss_kb private_kb tree_cpu_percent own_cpu_percent", the program ended afterwards
settle_and_measure() {
    local pid=$1 pids memory before own_before after own_after
    sleep 2 # the page painted, start-up work done
    mapfile -t pids < <(tree_of "$pid")
    memory=$(memory_kb "${pids[@]}")
    before=$(cpu_ticks "${pids[@]}")
    own_before=$(cpu_ticks "$pid")
    sleep "$idle"
    after=$(cpu_ticks "${pids[@]}")
    own_after=$(cpu_ticks "$pid")
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null || true
    awk -v p="$memory" -v t=$((after - before)) -v m=$((own_after - own_before)) -v hz="$hz" \
        -v s="$idle" 'BEGIN { printf "%s %.3f %.3f\n", p, 100 * t / hz / s, 100 * m / hz / s }'
}
shown_ms() {
    sed -n 's/^shown \([0-9.]*\) ms$/\1/p' "$1"
    if [[ -n "${GAME_WINDOW_REQUEST_LOG:-}" ]]; then
        sed -n 's/^boot at /boot at /p' "$1" >>"$GAME_WINDOW_REQUEST_LOG"
    fi
}

# One launcher round: the login page shown, the account typed in, the game entered.
# -> "boot_to_shown_ms pss_kb private_kb tree_cpu own_cpu"
launcher_round() {
    local pid probe_pid id left top ms
    rm -f "$log"
    (cd "$work/cwd" && exec "$build/hxzlogin" noupdate=1 >/dev/null 2>&1) &
    pid=$!
    wait_for "$log" "timer check stop" "$pid" || fail "the launcher never showed the login page"
    sleep 1
    "$build/bench/game_shown" "$log" "fix login stop jumpurl:" "${probe[@]}" >"$work/probe" &
    probe_pid=$!
    for id in $(xdotool search --classname Tkplloginfrm 2>/dev/null); do
        if xwininfo -id "$id" | grep -q "Width: 1199"; then
            left=$(xwininfo -id "$id" | sed -n 's/^ *Absolute upper-left X: *//p')
            top=$(xwininfo -id "$id" | sed -n 's/^ *Absolute upper-left Y: *//p')
            xdotool windowfocus --sync "$id" 2>/dev/null || true
        fi
    done
    [[ -n "${left:-}" ]] || fail "no login window"
    # The account field of the login panel (the page may have kept the last account in it);
    # Enter submits the form.
    xdotool mousemove "$((left + 299 + 640))" "$((top + 189 + 104))" click 1
    sleep 0.3
    xdotool key ctrl+a
    xdotool type --delay 30 "abc"
    xdotool key Return
    wait "$probe_pid" || fail "the launcher's game page did not show: $(cat "$log")"
    ms=$(shown_ms "$work/probe")
    echo "$ms $(settle_and_measure "$pid")"
}

# One bare round: the login page, then the boot address in the same view.
bare_round() {
    local pid ms
    rm -f "$marker"
    "$build/bench/game_shown" "$marker" "boot" "${probe[@]}" >"$work/probe" &
    local probe_pid=$!
    "$build/bench/bare_webkit" --game "$login_url" "$boot_url" "$marker" >/dev/null 2>&1 &
    pid=$!
    wait "$probe_pid" || fail "the bare window's game page did not show"
    ms=$(shown_ms "$work/probe")
    echo "$ms $(settle_and_measure "$pid")"
}

# One of each first: caches and the settings file settle.
idle_wanted=$idle
idle=0
launcher_round >/dev/null
bare_round >/dev/null
idle=$idle_wanted
launcher_runs=()
bare_runs=()
for ((r = 0; r < rounds; r++)); do
    launcher_runs+=("$(launcher_round)")
    bare_runs+=("$(bare_round)")
done
field() { printf '%s\n' "${@:2}" | awk -v f="$1" '{ print $f }' | median; }

launcher_ms=$(field 1 "${launcher_runs[@]}")
bare_ms=$(field 1 "${bare_runs[@]}")
launcher_pss=$(field 2 "${launcher_runs[@]}")
bare_pss=$(field 2 "${bare_runs[@]}")
launcher_private=$(field 3 "${launcher_runs[@]}")
bare_private=$(field 3 "${bare_runs[@]}")
launcher_cpu=$(field 4 "${launcher_runs[@]}")
launcher_own_cpu=$(field 5 "${launcher_runs[@]}")
bare_cpu=$(field 4 "${bare_runs[@]}")
echo "game boot to game page shown (median of $rounds): launcher $(calc %.0f "$launcher_ms") ms," \
    "bare WebKit $(calc %.0f "$bare_ms") ms"
echo "PSS of the process tree, game shown (median of $rounds):" \
    "launcher $(calc %.1f "$launcher_pss / 1024") MiB, bare WebKit $(calc %.1f "$bare_pss / 1024") MiB"
echo "private memory of the process tree, game shown (median of $rounds):" \
    "launcher $(calc %.1f "$launcher_private / 1024") MiB," \
    "bare WebKit $(calc %.1f "$bare_private / 1024") MiB: $(calc %.2f "$launcher_private / $bare_private")x"
echo "idle CPU over $idle s, still game page (median of $rounds): launcher $launcher_cpu % of one core" \
    "(its own process $launcher_own_cpu %), bare WebKit $bare_cpu %"
echo "launcher runs (ms PSS-kB private-kB tree% own%):"
printf '  %s\n' "${launcher_runs[@]}"
echo "bare runs (ms PSS-kB private-kB tree% own%):"
printf '  %s\n' "${bare_runs[@]}"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
goal game_shown "$(calc %.2f "$launcher_ms / $bare_ms")" "<=" 1.10 x
goal game_pss "$(calc %.2f "$launcher_pss / $bare_pss")" "<=" 1.30 x
goal game_idle_above_bare "$(calc %+.3f "$launcher_cpu - $bare_cpu")" "<=" +0.10 " % of a core"
goal_exit
