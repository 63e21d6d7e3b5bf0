#!/usr/bin/env bash
# Login screen benchmarks: the launcher against a bare WebKitGTK window showing the same page
# (bare_webkit), both against the demo platform on 127.0.0.1:8072/8073, in one run:
#   - process start to the page shown: the launcher's "timer check stop" log line against the
#     bare window's load finishing (startup_bench --until-log), alternating, median of each;
#     also the launcher's DocumentComplete line of the same load (before the watchdog's tick);
#   - PSS of the process tree (the program and its WebKit processes) once the page shows;
#   - CPU time of the process tree over 10 idle seconds with the page shown.
# Goals (a "goal" line each, see goal.sh): start to page shown at most 1.05x the bare window's,
# PSS at most 1.10x, idle CPU at most 0.1 % of a core above the bare window's.
#
#   bench/login_screen.sh [--check] [BUILD_DIR] [ROUNDS]   (default build/linux-release, 7 rounds)
#
# Build first: cmake --preset linux-release && cmake --build --preset linux-release \
#   --target hxzlogin demo-platform startup_bench bare_webkit
set -euo pipefail

source "$(dirname "$(realpath "$0")")/../tests/e2e/lib.sh"
# shellcheck source=bench/goal.sh
source "$(dirname "$(realpath "$0")")/goal.sh"
# shellcheck source=bench/lib.sh
source "$(dirname "$(realpath "$0")")/lib.sh"
goal_arguments "$@"
set -- "${goal_args[@]}"
fail() {
    echo "login_screen: $*" >&2
    exit 1
}

if [[ "${1:-}" != "--inside" ]]; then
    build=$(realpath "${1:-build/linux-release}")
    rounds=${2:-7}
    for program in hxzlogin demo-platform bench/startup_bench bench/bare_webkit; do
        [[ -x "$build/$program" ]] || fail "$build/$program is missing (see the build line above)"
    done
    require_free_demo_ports
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work"/{tmp,data,home}
    use_home "$work"
    export WEBKIT_DISABLE_DMABUF_RENDERER=1
    unset XDG_DESKTOP_DIR XDG_CONFIG_HOME
    under_xvfb bash "$0" --inside "$build" "$rounds" "$work"
    exit $?
fi

build=$2
rounds=$3
work=$4
url=http://127.0.0.1:8072/hxz/login/index.php
log="$TMPDIR/aa_updateself_6072hxz_log.txt"
marker="$work/bare.marker"
launcher=("$build/hxzlogin" noupdate=1)
bare=("$build/bench/bare_webkit" "$url" "$marker")

start_demo_platform "$build" "$work" --log /dev/null


# --- Start to the page shown ---------------------------------------------------------------
one_start() { # FILE TEXT PROGRAM... -> milliseconds
    local file=$1 text=$2
    shift 2
    "$build/bench/startup_bench" --runs 1 --until-log "$file" "$text" -- "$@" |
        sed -n 's/^run 1: \([0-9.]*\) ms$/\1/p'
}
# One of each first: caches and the settings file settle.
one_start "$log" "timer check stop" "${launcher[@]}" >/dev/null
one_start "$marker" "loaded" "${bare[@]}" >/dev/null
launcher_ms=()
document_ms=()
bare_ms=()
for ((r = 0; r < rounds; r++)); do
    launcher_ms+=("$(one_start "$log" "timer check stop" "${launcher[@]}")")
    # The same load's DocumentComplete: the page is there, the watchdog's next tick not yet.
    document_ms+=("$(one_start "$log" "login DownloadOk[" "${launcher[@]}")")
    bare_ms+=("$(one_start "$marker" "loaded" "${bare[@]}")")
done
launcher_start=$(printf '%s\n' "${launcher_ms[@]}" | median)
document_start=$(printf '%s\n' "${document_ms[@]}" | median)
bare_start=$(printf '%s\n' "${bare_ms[@]}" | median)

# --- Memory and idle CPU with the page shown -----------------------------------------------
pss_kb() { # PIDs -> summed Pss in kB
    local total=0 pid kb
    for pid in "$@"; do
        kb=$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
        total=$((total + ${kb:-0}))
    done
    echo "$total"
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

measure() { # NAME FILE TEXT PROGRAM... -> "pss_kb tree_cpu_percent main_cpu_percent"
    local file=$2 text=$3 pid i pids before main_before after main_after
    shift 3
    rm -f "$file"
    "$@" >/dev/null 2>&1 &
    pid=$!
    for ((i = 0; i < 600; i++)); do
        grep -qF "$text" "$file" 2>/dev/null && break
        sleep 0.05
    done
    grep -qF "$text" "$file" 2>/dev/null || fail "$1 never showed the page"
    sleep 2 # the page painted, start-up work done
    mapfile -t pids < <(tree_of "$pid")
    local pss
    pss=$(pss_kb "${pids[@]}")
    before=$(cpu_ticks "${pids[@]}")
    main_before=$(cpu_ticks "$pid")
    sleep 10
    after=$(cpu_ticks "${pids[@]}")
    main_after=$(cpu_ticks "$pid")
    kill -TERM "$pid"
    wait "$pid" || true
    awk -v p="$pss" -v t=$((after - before)) -v m=$((main_after - main_before)) -v hz="$hz" \
        'BEGIN { printf "%d %.2f %.2f\n", p, 100 * t / hz / 10, 100 * m / hz / 10 }'
}
launcher_runs=()
bare_runs=()
for ((r = 0; r < 3; r++)); do
    launcher_runs+=("$(measure launcher "$log" "timer check stop" "${launcher[@]}")")
    bare_runs+=("$(measure bare_webkit "$marker" "loaded" "${bare[@]}")")
done
field() { printf '%s\n' "${@:2}" | awk -v f="$1" '{ print $f }' | median; }

launcher_pss=$(field 1 "${launcher_runs[@]}")
bare_pss=$(field 1 "${bare_runs[@]}")
launcher_cpu=$(field 2 "${launcher_runs[@]}")
launcher_own_cpu=$(field 3 "${launcher_runs[@]}")
bare_cpu=$(field 2 "${bare_runs[@]}")

echo "start to page shown (median of $rounds): launcher $(calc %.0f "$launcher_start") ms," \
    "bare WebKit $(calc %.0f "$bare_start") ms"
echo "start to DocumentComplete in the launcher (median of $rounds):" \
    "$(calc %.0f "$document_start") ms: $(calc %.2f "$document_start / $bare_start")x the bare window"
echo "PSS of the process tree (median of 3): launcher $(calc %.1f "$launcher_pss / 1024") MiB," \
    "bare WebKit $(calc %.1f "$bare_pss / 1024") MiB"
echo "idle CPU over 10 s (median of 3): launcher $launcher_cpu % of one core" \
    "(its own process $launcher_own_cpu %), bare WebKit $bare_cpu %"
echo "launcher start runs (ms): ${launcher_ms[*]}"
echo "DocumentComplete (ms):    ${document_ms[*]}"
echo "bare start runs (ms):     ${bare_ms[*]}"
goal login_start "$(calc %.2f "$launcher_start / $bare_start")" "<=" 1.05 x
goal login_pss "$(calc %.2f "$launcher_pss / $bare_pss")" "<=" 1.10 x
goal login_idle_above_bare "$(calc %+.2f "$launcher_cpu - $bare_cpu")" "<=" +0.10 " % of a core"
goal_exit
