# shellcheck shell=bash
# Helpers the end-to-end, soak and benchmark scripts share; each sources this file after
# `set -euo pipefail`.

e2e_dir=$(dirname "$(realpath "${BASH_SOURCE[0]}")")

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# Fails unless the demo profile's ports on 127.0.0.1 are free for the demo platform.
require_free_demo_ports() {
    local port
    for port in 8072 8073; do
        if port_taken "$port"; then
            fail "port $port is taken (the demo profile's hosts live there): stop what listens on it"
        fi
    done
}

require_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || fail "$tool is not installed (tools/deps.sh installs it)"
    done
}

# Sanitizer settings for every process a test starts, reports written to files in FOLDER (the
# programs the swap script starts write nowhere else); when the script ends, any report there
# is printed and fails it. Leaks are reported except those of the system libraries' own
# functions named in the suppression list. The slow unwinder walks Debian's libraries, which
# have no frame pointers, so stacks reach our frames and suppressions match whole stacks;
# G_SLICE hands every GObject to malloc, where LeakSanitizer sees it (tests/CMakeLists.txt
# sets the same for the test programs).
report_leaks() {
    sanitizer_reports="${1:?folder for sanitizer reports}/sanitizer"
    mkdir -p "$sanitizer_reports"
    export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=40:log_path=$sanitizer_reports/report"
    export LSAN_OPTIONS="suppressions=$e2e_dir/lsan-suppressions.txt:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:log_path=$sanitizer_reports/report"
    export G_SLICE=always-malloc
    # The slow unwinder makes a launcher's start several times slower (measured: 10 s against
    # 51-67 s to the first window on a loaded machine): polls wait that much longer.
    export E2E_POLL_SCALE=5
    # Checked before the script's own EXIT trap runs (that one may remove the folder).
    local previous
    eval "set -- $(trap -p EXIT)"
    previous=${3:-}
    trap "sanitizer_status=\$?
if print_sanitizer_reports; then sanitizer_status=1; fi
$previous
exit \$sanitizer_status" EXIT
}

# Prints the reports in the folder report_leaks named to stderr; true when there was one.
print_sanitizer_reports() {
    local report found=1
    for report in "$sanitizer_reports"/report.*; do
        [[ -e $report ]] || continue
        found=0
        echo "FAIL: sanitizer report $(basename "$report"):" >&2
        cat "$report" >&2
    done
    return "$found"
}

# Runs a command under an X server of its own with a 1366x768 screen.
# -noreset: Xvfb otherwise resets whenever its last client leaves, and drops a client that
# connects during the reset ("cannot open display"); the short-lived X tools of the tests leave
# it without clients many times a run.
under_xvfb() { xvfb-run -a -s "-screen 0 1366x768x24 -noreset" "$@"; }

# A launcher's own folders below DIR: temporary files, data, home; `enter_home` also works in
# DIR/cwd.
use_home() { export TMPDIR="$1/tmp" XDG_DATA_HOME="$1/data" HOME="$1/home"; }
enter_home() {
    cd "$1/cwd"
    use_home "$1"
}

# Processes a script started; `kill_pids` ends those still running.
pids=()
kill_pids() {
    local pid
    for pid in "${pids[@]}"; do
        kill -KILL "$pid" 2>/dev/null || true
    done
}

# Bounded poll: runs the command up to POLL_LIMIT times (200 unless set; times
# E2E_POLL_SCALE, which report_leaks sets), POLL_STEP seconds apart (0.1 unless set), and gives
# up at once when process PID has ended.
poll_while() {
    local pid=$1 limit=$((${POLL_LIMIT:-200} * ${E2E_POLL_SCALE:-1})) step=${POLL_STEP:-0.1} i
    shift
    for ((i = 0; i < limit; i++)); do
        "$@" && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep "$step"
    done
    return 1
}

# Waits for the demo platform PID to report in its output file OUT that it listens.
demo_listening() { poll_while "$1" grep -q "^listening" "$2"; }

# Settings in launcher folder DIR that make PAGE its login page.
set_login_page() {
    mkdir -p "$1/data/vrtqgame/hxz"
    printf '[setup]\npmver=2014090261653\npm=%s\n' "$2" >"$1/data/vrtqgame/hxz/6072_pm_config.ini"
}

# The checks a script passed, and a part it skipped, each a line in $HXZ_CHECKS_FILE when the
# test command names one (tools/test-summary.sh counts them): OUTCOME, the ctest entry
# (e2e_ and the script's name), what was checked, why it was skipped.
record_check() {
    [[ -n "${HXZ_CHECKS_FILE:-}" ]] || return 0
    printf '%s\te2e_%s\t%s\t%s\n' "$1" "$(basename "$0" .sh)" "$2" "${3:-}" >>"$HXZ_CHECKS_FILE"
}
pass() {
    record_check passed "$*"
    echo "$*: passed"
}
# Skips the rest of the script: WHAT was not checked, for the reason WHY. Exit status 77 is a
# skip to ctest (SKIP_RETURN_CODE 77).
skip_rest() {
    echo "SKIP: $1: $2"
    record_check skipped "$1" "$2"
    exit 77
}
