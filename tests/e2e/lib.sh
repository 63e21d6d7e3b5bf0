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

# The script and the arguments it was started with, for a second run (report_leaks).
script_args=("$@")

# Sanitizer settings of a leak run, reports written to files at LOG_PATH (to stderr when none is
# given). Leaks are reported except those of the system libraries' own functions named in the
# suppression list; G_SLICE hands every GObject to malloc, where LeakSanitizer sees it. Stacks
# are taken with the slow unwinder, which walks Debian's libraries (they have no frame pointers)
# with their unwind tables, so that stacks reach past them and suppressions match whole stacks;
# taking them makes a launcher start several times slower (measured: 10 s against 51-67 s to the
# first window on a loaded machine), the more so the deeper they go.
# HXZ_LEAK_STACKS picks the depth. "full" (the default) keeps 40 frames. "short" keeps 30, which
# costs less: a suppression matches any frame of a stack, so one that matches a short stack
# matches the full one too, and every leak a full run reports, a short one reports as well; a
# short one may also report a library's leak whose suppressed function lies deeper (GTK's
# status icon needs about 25 frames). A short run is therefore a first look: when it leaves any
# report, the run is made again with full stacks, whose verdict and stacks count.
leak_options() {
    local log=${1:+:log_path=$1} depth=40
    [[ ${HXZ_LEAK_STACKS:-full} == short ]] && depth=30
    export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=$depth$log"
    export LSAN_OPTIONS="suppressions=$e2e_dir/lsan-suppressions.txt:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1$log"
    export G_SLICE=always-malloc
}

# Leak settings (leak_options) for every process the script starts, reports written to files in
# FOLDER (the programs the swap script starts write nowhere else); when the script ends, any
# report there is printed and fails it. A first look with short stacks that left a report runs
# the whole script again with full ones instead; the checks it passed are counted only when it
# stands.
report_leaks() {
    sanitizer_reports="${1:?folder for sanitizer reports}/sanitizer"
    mkdir -p "$sanitizer_reports"
    leak_options "$sanitizer_reports/report"
    # Launchers start several times slower (leak_options): polls wait that much longer.
    export E2E_POLL_SCALE=5
    checks_file=${HXZ_CHECKS_FILE:-}
    if [[ -n $checks_file ]]; then
        HXZ_CHECKS_FILE=$(mktemp "$checks_file.XXXXXX")
        export HXZ_CHECKS_FILE
    fi
    # Checked before the script's own EXIT trap runs (that one may remove the folder).
    local previous
    eval "set -- $(trap -p EXIT)"
    previous=${3:-}
    trap "sanitizer_status=\$?
again=
if print_sanitizer_reports; then
    sanitizer_status=1
    if [[ \${HXZ_LEAK_STACKS:-full} == short ]]; then
        again=1
        echo 'The run with short stacks left a sanitizer report: running again with full ones.' >&2
    fi
fi
if [[ -n \$checks_file ]]; then
    [[ -n \$again ]] || cat \"\$HXZ_CHECKS_FILE\" >>\"\$checks_file\"
    rm -f \"\$HXZ_CHECKS_FILE\"
    HXZ_CHECKS_FILE=\$checks_file
fi
$previous
if [[ -n \$again ]]; then
    # With the environment the script started with: the first run's folders are gone.
    mapfile -d '' environment </proc/\$\$/environ
    exec env -i \"\${environment[@]}\" HXZ_LEAK_STACKS=full bash \"\$0\" \"\${script_args[@]}\"
fi
exit \$sanitizer_status" EXIT
}

# Runs a test program with the leak settings (leak_options), its reports going to a folder of
# its own first; when that first look with short stacks leaves a report, the report is printed
# and the program runs again with full stacks, whose status stands.
leak_checked() {
    local dir status=0
    if [[ ${HXZ_LEAK_STACKS:-full} != short ]]; then
        (leak_options && exec "$@") || status=$?
        return "$status"
    fi
    dir=$(mktemp -d)
    (leak_options "$dir/report" && exec "$@") || status=$?
    if compgen -G "$dir/report.*" >/dev/null; then
        echo "The run with short stacks left a sanitizer report: running again with full ones." >&2
        cat "$dir"/report.* >&2
        status=0
        (HXZ_LEAK_STACKS=full && leak_options && exec "$@") || status=$?
    fi
    rm -rf "$dir"
    return "$status"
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

# The X server of every test and script: Xvfb with a 1366x768 screen, reached through its
# Unix socket only.
# -noreset: Xvfb otherwise resets whenever its last client leaves, and drops a client that
# connects during the reset ("cannot open display"); the short-lived X tools of the tests leave
# it without clients many times a run.
xvfb_args=(-screen 0 1366x768x24 -noreset -nolisten tcp)

# Runs a command under an X server of its own (DISPLAY and XAUTHORITY set for it) and returns
# the command's status; the server ends with the command or with this shell. The server takes the first free
# display number itself (-displayfd) and says which, so commands started side by side never
# take the same one.
under_xvfb() {
    local dir display cookie server status=0
    dir=$(mktemp -d)
    cookie=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
    : >"$dir/auth"
    xauth -q -f "$dir/auth" add :0 . "$cookie"
    mkfifo "$dir/display"
    # The server also ends when this shell is killed (a test's timeout).
    setpriv --pdeathsig TERM Xvfb -displayfd 3 -auth "$dir/auth" "${xvfb_args[@]}" 3>"$dir/display" \
        >"$dir/xvfb.log" 2>&1 &
    server=$!
    if ! read -r display <"$dir/display"; then
        echo "FAIL: Xvfb did not start: $(cat "$dir/xvfb.log")" >&2
        rm -rf "$dir"
        return 1
    fi
    xauth -q -f "$dir/auth" add ":$display" . "$cookie"
    DISPLAY=":$display" XAUTHORITY="$dir/auth" "$@" || status=$?
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    rm -rf "$dir"
    return "$status"
}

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

# Releases as the platform's operators publish them: with the release tool into a folder that a
# plain static web server serves on the download host's port (8073). The caller sets
# release_tool and demo_key.
#
# The CRC-32 of FILE as the version file gives it.
crc_of() { python3 -c 'import sys, zlib; print("%08x" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$1"; }
# Publishes program FILE as VERSION with restart POLICY for the demo platform into folder SITE;
# further arguments go to the tool (--no-version-check for a program that is no launcher of
# that version).
publish_release() {
    "$release_tool" publish --key "$demo_key" --platform 6072 --version "$2" --policy "$3" \
        --program "$1" --base-url http://127.0.0.1:8073 --out "$4" "${@:5}" >/dev/null ||
        fail "the release tool did not publish $1 as $2"
}
# Serves folder SITE on 127.0.0.1:8073, its request log in SITE.log; sets server_pid. It keeps
# connections open (HTTP/1.1), so that the launchers, not the server, close them. A port that
# earlier connections still hold for a while is tried again until it is free.
serve_site() {
    local tries
    mkdir -p "$1"
    for ((tries = 0; tries < 60 * ${E2E_POLL_SCALE:-1}; tries++)); do
        python3 -m http.server 8073 --bind 127.0.0.1 --protocol HTTP/1.1 --directory "$1" \
            >/dev/null 2>"$1.log" &
        server_pid=$!
        poll_while "$server_pid" port_taken 8073 && return 0
        wait "$server_pid" 2>/dev/null || true
        sleep 1
    done
    fail "the static web server did not start: $(cat "$1.log"; ss -tan 2>/dev/null | grep -F :8073)"
}
# Stops the server of serve_site and waits until the port takes a listener with the demo
# platform's socket options again (SO_REUSEPORT alone, which a connection the server closed
# first still blocks while it waits out its TIME_WAIT).
stop_site() {
    local tries
    kill -TERM "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null || true
    server_pid=
    for ((tries = 0; tries < 120; tries++)); do
        python3 - <<'PY' 2>/dev/null && return 0
import socket
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
s.bind(("127.0.0.1", 8073))
PY
        sleep 1
    done
    fail "port 8073 stayed taken after the static web server ended: $(ss -tan 2>/dev/null | grep -F :8073)"
}
# How often the server of folder SITE was asked for the program of release VERSION (its
# statement, the same address with ".sig", not counted).
program_requests() {
    grep "GET /hxzloginexeweb/6072/$2/" "$1.log" | grep -vc '\.sig ' || true
}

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
