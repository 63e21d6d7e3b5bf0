# shellcheck shell=bash
# Helpers the benchmark scripts share (after tests/e2e/lib.sh, which they source first).

# Starts BUILD's demo platform with ARGS, its output in WORK/demo.out, and waits until it
# listens; it is stopped when the script exits. Sets demo to its PID.
start_demo_platform() { # BUILD WORK ARGS...
    local build=$1 work=$2 i
    shift 2
    "$build/demo-platform" "$@" >"$work/demo.out" 2>&1 &
    demo=$!
    trap 'kill "$demo" 2>/dev/null || true' EXIT
    for ((i = 0; i < 100; i++)); do
        grep -qs "^listening" "$work/demo.out" && return 0
        sleep 0.05
    done
    fail "the demo platform did not start: $(cat "$work/demo.out")"
}

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

tree_of() { # PID -> the process and all its descendants
    local queue=("$1") pid
    while ((${#queue[@]})); do
        pid=${queue[0]}
        queue=("${queue[@]:1}")
        echo "$pid"
        mapfile -t -O "${#queue[@]}" queue < <(ps -o pid= --ppid "$pid" | tr -d ' ')
    done
}
