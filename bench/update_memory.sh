#!/usr/bin/env bash
# Peak memory of the launcher during a self-update, against its own peak in a run without one:
#   - run 1: the demo platform publishes nothing; the launcher's peak resident size (VmHWM of
#     its own process, web processes not counted) once the login page shows and the check ended;
#   - run 2: the demo platform publishes a program file of about MEGABYTES MiB (the launcher with
#     pseudo-random bytes appended) with policy 0; the launcher's peak once the download is
#     verified and stored and the question is shown.
# Goal: run 2's peak minus run 1's peak at most the file's size + 64 MiB (a "goal" line, see
# goal.sh).
#
#   bench/update_memory.sh [--check] [BUILD_DIR] [MEGABYTES]   (default build/linux-release, 100)
#
# Build first: cmake --preset linux-release && cmake --build --preset linux-release \
#   --target hxzlogin demo-platform
set -euo pipefail

source "$(dirname "$(realpath "$0")")/../tests/e2e/lib.sh"
# shellcheck source=bench/goal.sh
source "$(dirname "$(realpath "$0")")/goal.sh"
goal_arguments "$@"
set -- "${goal_args[@]}"
fail() {
    echo "update_memory: $*" >&2
    exit 1
}

if [[ "${1:-}" != "--inside" ]]; then
    build=$(realpath "${1:-build/linux-release}")
    megabytes=${2:-100}
    for program in hxzlogin demo-platform; do
        [[ -x "$build/$program" ]] || fail "$build/$program is missing (see the build line above)"
    done
    require_free_demo_ports
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    export WEBKIT_DISABLE_DMABUF_RENDERER=1
    unset XDG_DESKTOP_DIR XDG_CONFIG_HOME
    under_xvfb bash "$0" --inside "$build" "$megabytes" "$work"
    exit $?
fi

build=$2
megabytes=$3
work=$4
demo_pid=
launcher_pid=
cleanup() {
    [[ -n "$launcher_pid" ]] && kill -KILL "$launcher_pid" 2>/dev/null
    [[ -n "$demo_pid" ]] && kill -KILL "$demo_pid" 2>/dev/null
    true
}
trap cleanup EXIT

poll() {
    local i
    for ((i = 0; i < 1200; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
logged() { [[ -f "$2" ]] && grep -qF -- "$1" "$2"; }
hwm_kib() { sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$1/status"; }

cp "$build/hxzlogin" "$work/b"
head -c "$((megabytes * 1024 * 1024))" /dev/urandom >>"$work/b"
size_kib=$(($(stat -c %s "$work/b") / 1024))

# One launcher run in a fresh folder set; echoes its peak once `until` is logged.
measure() {
    local run=$1 until=$2
    shift 2
    mkdir -p "$work/$run"/{tmp,data,home,prog}
    chmod 700 "$work/$run/tmp"
    cp "$build/hxzlogin" "$work/$run/prog/hxz-bench-mem"
    "$build/demo-platform" "$@" >"$work/$run/demo.out" 2>"$work/$run/demo.err" &
    demo_pid=$!
    poll grep -q '^listening ' "$work/$run/demo.out" || fail "demo platform did not start"
    (
        use_home "$work/$run"
        exec "$work/$run/prog/hxz-bench-mem" >/dev/null 2>&1
    ) &
    launcher_pid=$!
    local log="$work/$run/tmp/aa_updateself_6072hxz_log.txt"
    poll logged "$until" "$log" || fail "$run: no \"$until\" in the log: $(cat "$log" 2>/dev/null)"
    poll logged "timer check stop" "$log" || fail "$run: the login page did not show"
    hwm_kib "$launcher_pid"
    kill -KILL "$launcher_pid"
    wait "$launcher_pid" 2>/dev/null || true
    launcher_pid=
    kill -TERM "$demo_pid"
    wait "$demo_pid" 2>/dev/null || true
    demo_pid=
}

base=$(measure plain "版本更新结果:")
peak=$(measure update "新版本下载完成:" --publish "$work/b" --version 1.0.9.0 --policy 0)
delta=$((peak - base))
limit_kib=$((size_kib + 64 * 1024))
echo "program file:        $((size_kib / 1024)) MiB"
echo "peak without update: $((base / 1024)) MiB"
echo "peak with update:    $((peak / 1024)) MiB"
echo "difference:          $((delta / 1024)) MiB"
goal update_memory "$((delta / 1024))" "<=" "$((limit_kib / 1024))" " MiB"
goal_exit
