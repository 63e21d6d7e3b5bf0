#!/usr/bin/env bash
# Idle benchmark: the launcher with its login page shown against a bare WebKitGTK window showing
# the same page (bare_webkit), both against the demo platform on 127.0.0.1:8072/8073, over a long
# window of nothing happening. For every process of each program's tree (the program, its WebKit
# network and web processes) and every thread in it, the CPU time (utime + stime) and the
# wake-ups (voluntary context switches) over the window, so that what wakes is named, per thread
# and per process; then the tree's CPU as a share of one core.
# Goal (a "goal" line, see goal.sh): the launcher's tree at most 0.1 % of a core above the bare
# window's, medians of the rounds.
#
#   bench/idle.sh [--check] [BUILD_DIR] [SECONDS] [ROUNDS]
#       (default build/linux-release, 60 s, 1 round of each program)
#
# With IDLE_STRACE=1 each launcher round ends with `strace -f -c` over 10 s more on the
# launcher's own process (after the measured window: tracing costs CPU of its own), which counts
# the system calls behind the wake-ups.
#
# Build first: cmake --preset linux-release && cmake --build --preset linux-release \
#   --target hxzlogin demo-platform bare_webkit
set -euo pipefail

source "$(dirname "$(realpath "$0")")/../tests/e2e/lib.sh"
# shellcheck source=bench/goal.sh
source "$(dirname "$(realpath "$0")")/goal.sh"
# shellcheck source=bench/lib.sh
source "$(dirname "$(realpath "$0")")/lib.sh"
goal_arguments "$@"
set -- "${goal_args[@]}"
fail() {
    echo "idle: $*" >&2
    exit 1
}

if [[ "${1:-}" != "--inside" ]]; then
    build=$(realpath "${1:-build/linux-release}")
    seconds=${2:-60}
    rounds=${3:-1}
    for program in hxzlogin demo-platform bench/bare_webkit; do
        [[ -x "$build/$program" ]] || fail "$build/$program is missing (see the build line above)"
    done
    [[ -z "${IDLE_STRACE:-}" ]] || require_tools strace
    require_free_demo_ports
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work"/{tmp,data,home}
    use_home "$work"
    export WEBKIT_DISABLE_DMABUF_RENDERER=1
    unset XDG_DESKTOP_DIR XDG_CONFIG_HOME
    echo "load: $(uptime)"
    under_xvfb bash "$0" --inside "$build" "$seconds" "$rounds" "$work"
    exit $?
fi

build=$2
seconds=$3
rounds=$4
work=$5
url=http://127.0.0.1:8072/hxz/login/index.php
log="$TMPDIR/aa_updateself_6072hxz_log.txt"
marker="$work/bare.marker"
launcher=("$build/hxzlogin" noupdate=1)
bare=("$build/bench/bare_webkit" "$url" "$marker")
hz=$(getconf CLK_TCK)

start_demo_platform "$build" "$work" --log /dev/null

# One line per thread of the PIDs: pid, tid, utime + stime in clock ticks, voluntary context
# switches, the process's name, the thread's name (blanks in names become "_").
threads_of() {
    local pid task
    for pid in "$@"; do
        for task in /proc/"$pid"/task/*; do
            {
                awk -v pid="$pid" -v tid="${task##*/}" '
                    FILENAME ~ /stat$/ { sub(/^.*\) /, ""); split($0, f, " "); ticks = f[12] + f[13] }
                    FILENAME ~ /status$/ && $1 == "voluntary_ctxt_switches:" { wakes = $2 }
                    END { printf "%s %s %d %d", pid, tid, ticks, wakes }' \
                    "$task/stat" "$task/status"
                printf ' %s %s\n' "$(tr ' ' _ <"/proc/$pid/comm")" "$(tr ' ' _ <"$task/comm")"
            } 2>/dev/null || true
        done
    done
}

# measure NAME FILE TEXT PROGRAM... -> prints the per-thread table, leaves "tree_percent
# own_percent" in $work/NAME.result
measure() {
    local name=$1 file=$2 text=$3 pid i pids
    shift 3
    rm -f "$file"
    "$@" >/dev/null 2>&1 &
    pid=$!
    for ((i = 0; i < 600; i++)); do
        grep -qF "$text" "$file" 2>/dev/null && break
        sleep 0.05
    done
    grep -qF "$text" "$file" 2>/dev/null || fail "$name never showed the page"
    sleep 2 # the page painted, start-up work done
    mapfile -t pids < <(tree_of "$pid")
    threads_of "${pids[@]}" >"$work/before"
    sleep "$seconds"
    threads_of "${pids[@]}" >"$work/after"
    if [[ -n "${IDLE_STRACE:-}" && "$name" == launcher ]]; then
        timeout -s INT 10 strace -f -c -p "$pid" -o "$work/strace" >/dev/null 2>&1 || true
        echo "strace -f -c over 10 s after the window, $name's own process:"
        sed -n '1,/^----.*total/p' "$work/strace" | head -20
    fi
    kill -TERM "$pid"
    wait "$pid" || true
    echo "$name: $seconds s idle with the page shown, threads that ran (ticks of $((1000 / hz)) ms):"
    # Threads gone or born during the window count from 0 or to their last figure.
    awk -v main="$pid" -v hz="$hz" -v s="$seconds" -v out="$work/$name.result" '
        NR == FNR { t0[$2] = $3; w0[$2] = $4; next }
        {
            dt = $3 - t0[$2]; dw = $4 - w0[$2]
            tree += dt; if ($1 == main) own += dt
            if (dt > 0 || dw > 0)
                printf "  %-16s %7d %-16s %7d cpu %4d ticks  %6d wake-ups (%.1f/s)\n",
                    $5, $1, $6, $2, dt, dw, dw / s
        }
        END { printf "%.3f %.3f\n", 100 * tree / hz / s, 100 * own / hz / s > out }
    ' "$work/before" "$work/after" | sort -k8,8nr
    read -r tree own <"$work/$name.result"
    echo "  tree $tree % of one core (own process $own %)"
}

launcher_cpu=()
launcher_own=()
bare_cpu=()
for ((r = 0; r < rounds; r++)); do
    measure launcher "$log" "timer check stop" "${launcher[@]}"
    read -r tree own <"$work/launcher.result"
    launcher_cpu+=("$tree")
    launcher_own+=("$own")
    measure bare_webkit "$marker" "loaded" "${bare[@]}"
    read -r tree own <"$work/bare_webkit.result"
    bare_cpu+=("$tree")
done
launcher_median=$(printf '%s\n' "${launcher_cpu[@]}" | median)
own_median=$(printf '%s\n' "${launcher_own[@]}" | median)
bare_median=$(printf '%s\n' "${bare_cpu[@]}" | median)
echo "idle CPU over $seconds s (median of $rounds): launcher $launcher_median % of one core" \
    "(its own process $own_median %), bare WebKit $bare_median %"
echo "load: $(uptime)"
goal idle_above_bare "$(calc %+.2f "$launcher_median - $bare_median")" "<=" +0.10 " % of a core"
goal_exit
