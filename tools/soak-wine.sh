#!/usr/bin/env bash
# Start and quit the Windows program under Wine, many times over, against the demo platform on
# 127.0.0.1:8072/8073.
#
#   tools/soak-wine.sh [--cycles N] [--out DIR]
#
# Each cycle starts build/windows/hxzlogin.exe (copied under a name of its own) with noupdate=1,
# waits until its log shows the login page's load armed (every window exists by then), asks it
# to close the way the system does (taskkill without /F sends its windows WM_CLOSE), and waits
# for it to end. Every cycle must end with exit code 0 within 20 s, and no process of the
# program may be left behind. Prints a row per 20 cycles and a verdict; exit 0 on pass. A file
# named stop in the run folder ends the run after the cycle under way.
#
# Uses the Wine prefix in $WINEPREFIX, by default build/soak-wineprefix (a copy of the tests'
# build/wineprefix, made on first use), in which the program's windows are left unmanaged:
# without a window manager Wine waits 2 s on every hide of a managed window. The prefix's Wine
# server is kept running between cycles. Uses the Linux release build's demo platform (built
# when missing). Needs wine, Xvfb, xauth. Give another WINEPREFIX only to a prefix of the run's
# own: its Wine session is ended at the start and at the end.
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

root=$(cd "$(dirname "$0")/.." && pwd)
cycles=200
out=""
while (($#)); do
    case $1 in
    --cycles) cycles=$2 ;;
    --out) out=$2 ;;
    *) fail "unknown option $1 (see the head of $0)" ;;
    esac
    shift 2
done
[[ $cycles =~ ^[1-9][0-9]*$ ]] || fail "--cycles takes a whole number"

program="$root/build/windows/hxzlogin.exe"
demo="$root/build/linux-release/demo-platform"
[[ -f "$program" ]] || fail "no $program: build the windows preset first"
for tool in wine wineserver Xvfb xauth; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (tools/deps.sh installs it)"
done
if [[ -z "${DISPLAY:-}" ]]; then
    exec bash "$root/tests/e2e/with-xvfb.sh" bash "$0" --cycles "$cycles" ${out:+--out "$out"}
fi
if [[ ! -x "$demo" ]]; then
    (cd "$root" && cmake --preset linux-release >/dev/null &&
        cmake --build --preset linux-release --target demo-platform >/dev/null) ||
        fail "cannot build the demo platform"
fi
for port in 8072 8073; do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null &&
        fail "port $port is taken (the demo profile's hosts live there): stop what listens on it"
done

export WINEDEBUG=-all
if [[ -z "${WINEPREFIX:-}" ]]; then
    export WINEPREFIX="$root/build/soak-wineprefix"
    if [[ ! -d "$WINEPREFIX/drive_c" ]]; then
        if [[ -d "$root/build/wineprefix/drive_c" ]]; then
            cp -a "$root/build/wineprefix" "$WINEPREFIX"
        else
            wineboot --init >/dev/null 2>&1 || fail "cannot make a Wine prefix at $WINEPREFIX"
        fi
    fi
fi
[[ -d "$WINEPREFIX/drive_c" ]] || fail "no Wine prefix at $WINEPREFIX"
[[ -n "$out" ]] || out="$root/build/soak/$(date +%Y%m%d-%H%M%S)-wine"
mkdir -p "$out/prog"
out=$(realpath "$out")
name=hxz-soak-wine.exe
cp "$program" "$out/prog/$name"
temp_dir="$WINEPREFIX/drive_c/users/$(id -un)/Temp"
log="$temp_dir/aa_updateself_6072hxz_log.txt"

demo_pid=""
cleanup() {
    [[ -n "$demo_pid" ]] && kill -TERM "$demo_pid" 2>/dev/null
    wineserver -k 2>/dev/null || true
    wait 2>/dev/null || true
}
trap cleanup EXIT
"$demo" --log "$out/requests.log" >"$out/demo.out" 2>"$out/demo.err" &
demo_pid=$!
for _ in $(seq 1 100); do
    grep -q "^listening" "$out/demo.out" 2>/dev/null && break
    sleep 0.1
done
grep -q "^listening" "$out/demo.out" || fail "the demo platform did not start: $(cat "$out/demo.err")"

# A session an earlier run left behind is bound to another display: end it (the prefix is this
# script's own). The new server stays up between cycles and ends when the run does.
wineserver -k 2>/dev/null || true
timeout 10 wineserver -w 2>/dev/null || true
wineserver -p30 || fail "cannot start the prefix's Wine server"
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 ||
    fail "cannot set the prefix's windows unmanaged"
rm -f "$log"

armed() { [[ -f "$log" ]] && (($(tr -d '\r' <"$log" | grep -c "timer check start") >= $1)); }
left_behind() { pgrep -f "$name" || true; }

printf '%7s %9s %12s %12s %10s\n' "cycles" "failures" "start ms" "quit ms" "max quit"
failures=0
sum_start=0
sum_quit=0
max_quit=0
row_start=0
row_quit=0
row_n=0
done_cycles=0
for ((i = 1; i <= cycles; i++)); do
    if [[ -e "$out/stop" ]]; then
        echo "stopped early: $out/stop exists"
        break
    fi
    t0=$(date +%s%N)
    (cd "$out/prog" && exec wine "$out/prog/$name" noupdate=1 >>"$out/wine.out" 2>&1) &
    pid=$!
    ready=0
    for ((k = 0; k < 600; k++)); do
        if armed "$i"; then
            ready=1
            break
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    t1=$(date +%s%N)
    if ((!ready)); then
        echo "cycle $i: the program did not arm its login page load (log: $(tail -3 "$log" 2>/dev/null))"
        failures=$((failures + 1))
    fi
    wine taskkill /im "$name" >>"$out/taskkill.out" 2>&1 || true
    (sleep 20 && kill -KILL "$pid" 2>/dev/null) &
    guard=$!
    status=0
    wait "$pid" || status=$?
    t2=$(date +%s%N)
    kill "$guard" 2>/dev/null || true
    wait "$guard" 2>/dev/null || true
    if ((status != 0)); then
        echo "cycle $i: the program ended with $status"
        failures=$((failures + 1))
    fi
    # The Wine process of the program is gone once wine returned; anything of that name left
    # is a launcher the quit did not end.
    rest=$(left_behind)
    if [[ -n "$rest" ]]; then
        echo "cycle $i: processes left behind: $rest"
        failures=$((failures + 1))
    fi
    start_ms=$(((t1 - t0) / 1000000))
    quit_ms=$(((t2 - t1) / 1000000))
    sum_start=$((sum_start + start_ms))
    sum_quit=$((sum_quit + quit_ms))
    ((quit_ms > max_quit)) && max_quit=$quit_ms
    row_start=$((row_start + start_ms))
    row_quit=$((row_quit + quit_ms))
    row_n=$((row_n + 1))
    done_cycles=$i
    if ((i % 20 == 0 || i == cycles)); then
        printf '%7d %9d %12d %12d %10d\n' "$i" "$failures" "$((row_start / row_n))" \
            "$((row_quit / row_n))" "$max_quit"
        row_start=0
        row_quit=0
        row_n=0
    fi
done
((row_n == 0)) || printf '%7d %9d %12d %12d %10d\n' "$done_cycles" "$failures" \
    "$((row_start / row_n))" "$((row_quit / row_n))" "$max_quit"
echo
((done_cycles > 0)) || fail "no cycle ran"
echo "$done_cycles of $cycles cycles: $failures failures; mean start to armed load" \
    "$((sum_start / done_cycles)) ms, mean quit $((sum_quit / done_cycles)) ms, longest quit" \
    "$max_quit ms (taskkill's own start included)"
echo "Run folder: $out"
if ((failures == 0)); then
    echo "soak-wine: PASS"
    exit 0
fi
echo "soak-wine: FAIL"
exit 1
