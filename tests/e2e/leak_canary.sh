#!/usr/bin/env bash
# Proves that the leak checks see the GTK backend's own allocations: a debug launcher with
# HXZ_LEAK_CANARY=1 leaks a g_strdup and an operator new at start-up, in a signal handler and in
# an idle callback, and a GtkWidget. With the end-to-end tests' sanitizer settings and
# suppression list, each of the seven must be reported, and nothing else: a list that hides
# any of them is too wide, and any other report is a leak of ours or of a library the list
# misses.
#
#   leak_canary.sh LAUNCHER          runs the whole test under its own X server
#   leak_canary.sh --inside LAUNCHER WORK   the part that runs under its X server
set -euo pipefail

source "$(dirname "$(realpath "$0")")/lib.sh"

if [[ "${1:-}" != "--inside" ]]; then
    launcher=$(realpath "${1:?launcher path}")
    require_tools Xvfb xauth
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/tmp" "$work/data" "$work/home" "$work/cwd"
    use_home "$work"
    export WEBKIT_DISABLE_DMABUF_RENDERER=1 HXZ_LEAK_CANARY=1
    # The verdicts of the leak runs come from full stacks (report_leaks): the list is proved
    # with them.
    export HXZ_LEAK_STACKS=full
    report_leaks "$work"
    unset XDG_DESKTOP_DIR XDG_CONFIG_HOME
    under_xvfb bash "$0" --inside "$launcher" "$work"
    # The expected reports leave the folder whose reports fail a test.
    mkdir -p "$work/canary"
    for report in "$sanitizer_reports"/report.*; do
        [[ -e $report ]] && mv "$report" "$work/canary/"
    done
    # One block per leak: its kind (the allocating call of ours), and the innermost canary
    # function in its stack.
    found=$(cat "$work/canary"/report.* 2>/dev/null | awk '
        function finish() {
            if (inblock) print (kind == "" ? "other" : kind), (canary == "" ? "none" : canary)
            inblock = 0
        }
        /^(Direct|Indirect) leak of/ { finish(); inblock = 1; kind = ""; canary = ""; next }
        inblock && /^ *#[0-9]+ / {
            if (kind == "" && / in g_strdup /) kind = "g_strdup"
            if (kind == "" && / in operator new/) kind = "new"
            if (kind == "" && / in gtk_label_new /) kind = "widget"
            if (canary == "" && match($0, /LeakCanary[A-Za-z]+/)) canary = substr($0, RSTART, RLENGTH)
            next
        }
        inblock && !/^ *#[0-9]+ / { finish() }
        END { finish() }' | sort | uniq -c)
    echo "leak reports (count, kind, innermost canary function):"
    echo "$found"
    missing=()
    for expected in "g_strdup LeakCanaryStartUp" "new LeakCanaryStartUp" \
        "g_strdup LeakCanarySignal" "new LeakCanarySignal" \
        "g_strdup LeakCanaryIdle" "new LeakCanaryIdle" "widget LeakCanaryWidget"; do
        grep -q " $expected\$" <<<"$found" || missing+=("$expected")
    done
    ((${#missing[@]} == 0)) || fail "no leak report for: ${missing[*]} (the suppression list hides them)"
    strays=$(grep " none\$" <<<"$found" || true)
    [[ -z $strays ]] || fail "leaks beyond the canary's: $strays (reports: $work/canary)"
    echo "leak_canary passed"
    exit 0
fi

launcher=$2
work=$3
cd "$work/cwd"
trap kill_pids EXIT
# Bounded poll: about 30 seconds, times E2E_POLL_SCALE.
POLL_LIMIT=120 POLL_STEP=0.25

# The canary says when its idle callback and signal handler have run; the launcher then still
# runs its loop and its end as always.
"$launcher" noupdate=1 >"$work/launcher.out" 2>"$work/launcher.err" &
pid=$!
pids+=("$pid")
poll_while "$pid" grep -q "^leak canary: every leak made" "$work/launcher.err" ||
    fail "the canary did not make its leaks (stderr: $(cat "$work/launcher.err"))"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pids=()
# LeakSanitizer ends a process that leaked with a non-zero status.
((status != 0)) || fail "the launcher with the canary exited with 0: no leak was found"
