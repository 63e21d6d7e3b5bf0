#!/usr/bin/env bash
# Server faults end to end: launchers under Xvfb against the demo platform on
# 127.0.0.1:8072/8073, each with a settings file that names a faulting page.
#
# Login page: three launchers side by side, on a login page whose server resets the connection,
# stalls after half the page, or answers 500. The watchdog must refresh each 4 s after the last
# sign of activity and 5 s after that, the server must see the refreshes, every login window
# must answer the window manager's ping, F9 must hide and show the launcher that holds it, and
# each launcher must end on SIGTERM with exit code 0.
#
# Game page: three launchers whose login page enters the game by itself, on a game page whose
# server does the same three things. The game window must show, answer the ping and hide and
# show on F9, nothing may be refreshed after the boot, and each must end on SIGTERM.
#
#   server_faults.sh LAUNCHER DEMO_PLATFORM WINDOW_PING
#   server_faults.sh --inside LAUNCHER DEMO_PLATFORM WINDOW_PING WORK   the part under its X server
#
# With HXZ_FAULTS_SCREENSHOT=FILE set, the screen is saved to FILE once the game pages faulted.
set -euo pipefail

source "$(dirname "$(realpath "$0")")/lib.sh"

if [[ "${1:-}" != "--inside" ]]; then
    launcher=$(realpath "${1:?launcher path}")
    demo=$(realpath "${2:?demo platform path}")
    ping=$(realpath "${3:?window ping path}")
    require_tools Xvfb xauth xdotool xwininfo curl
    require_free_demo_ports
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    export WEBKIT_DISABLE_DMABUF_RENDERER=1
    report_leaks "$work"
    unset XDG_DESKTOP_DIR XDG_CONFIG_HOME
    under_xvfb bash "$0" --inside "$launcher" "$demo" "$ping" "$work"
    exit $?
fi

launcher=$2
demo=$3
ping=$4
work=$5
here=$(dirname "$(realpath "$0")")
trap kill_pids EXIT

log_of() { echo "$work/$1/tmp/aa_updateself_6072hxz_log.txt"; }

# Starts a launcher in a fresh home of its own whose settings file names the login page.
# Sets $started to the process id.
start_launcher() {
    local name=$1 page=$2
    mkdir -p "$work/$name"/{tmp,home,cwd}
    set_login_page "$work/$name" "$page"
    (
        enter_home "$work/$name"
        exec "$launcher" noupdate=1 >"$work/$name/out" 2>"$work/$name/err"
    ) &
    started=$!
    pids+=("$started")
}

# Bounded polls of about 25 s.
POLL_LIMIT=250
logged() { [[ -f "$2" ]] && grep -qF -- "$1" "$2"; }
refreshed_twice() { (($(grep -c "timer check login do:Refresh" "$1") >= 2)); }
served() { (($(grep -cF " GET $1 " "$work/requests.log") >= $2)); }
count_of() { curl -s "http://127.0.0.1:8072/hxz/login/count" | awk -v p="$1" '$1 == p { print $2 }'; }
has_count() { [[ $(count_of "$1") -ge $2 ]]; }
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "IsViewable"; }
# The launcher's window of that class with the given width (GTK keeps helper windows too).
window_of() {
    local id
    for id in $(xdotool search --pid "$1" --classname "$2" 2>/dev/null); do
        if xwininfo -id "$id" | grep -q "Width: $3"; then
            echo "$id"
            return 0
        fi
    done
    return 1
}
summary() { cut -c21- "$1" | sort | uniq -c | sort -rn | head -20; }

answers_ping() {
    local name=$1 window=$2 ms
    ms=$("$ping" "$window" 2000) || fail "the $name launcher's window did not answer the ping"
    echo "$name: the window answered the ping in $ms ms"
}

# F9 is grabbed by the first launcher of a round only: it hides and shows that one.
hides_and_shows() {
    local pid=$1 window=$2
    xdotool key F9
    poll_while "$pid" bash -c "! xwininfo -id $window | grep -q IsViewable" || fail "F9 did not hide the window"
    xdotool key F9
    poll_while "$pid" viewable "$window" || fail "F9 again did not show the window"
}

# SIGTERM must take the launcher's windows away, and the process must then end with exit code 0
# (the sanitizer build's leak check runs after the windows are gone and takes seconds of its own;
# a leak it finds fails the exit code). A launcher still there 10 s on is killed, which fails the
# exit code. How long the windows took is printed; on an idle machine it is well under 2 s, but
# a busy one stretches it, so the figure is no pass mark here.
quits_in_time() {
    local name=$1 pid=$2 start end status=0 guard
    start=$(date +%s%N)
    kill -TERM "$pid"
    (sleep 10 && kill -KILL "$pid" 2>/dev/null) &
    guard=$!
    while kill -0 "$pid" 2>/dev/null && xdotool search --pid "$pid" . >/dev/null 2>&1; do
        sleep 0.02
    done
    end=$(date +%s%N)
    wait "$pid" || status=$?
    kill "$guard" 2>/dev/null || true
    wait "$guard" 2>/dev/null || true
    local ms=$(((end - start) / 1000000))
    echo "$name: windows gone ${ms} ms after SIGTERM; ended with $status"
    [[ $status -eq 0 ]] || fail "the $name launcher ended with $status: $(cat "$work/$name/err")"
}

"$demo" --log "$work/requests.log" >"$work/demo.out" 2>"$work/demo.err" &
demo_pid=$!
pids+=("$demo_pid")
demo_listening "$demo_pid" "$work/demo.out" ||
    fail "the demo platform did not start: $(cat "$work/demo.err")"

faults=(reset stall 500)
login_page=127.0.0.1:8072/hxz/login/index.php

# --- The login page's server faults ------------------------------------------------------------
declare -A launched
for fault in "${faults[@]}"; do
    start_launcher "login-$fault" "$login_page?fault=$fault"
    launched[$fault]=$started
    # The first one holds F9 before the others ask for it.
    if [[ $fault == "${faults[0]}" ]]; then
        poll_while "$started" logged "timer check start" "$(log_of "login-$fault")" ||
            fail "the login-$fault launcher did not start: $(cat "$work/login-$fault/err")"
    fi
done
for fault in "${faults[@]}"; do
    name=login-$fault
    log=$(log_of "$name")
    poll_while "${launched[$fault]}" refreshed_twice "$log" ||
        fail "the $name launcher did not refresh twice; its log's lines by count:
$(summary "$log")"
    # Each refresh waits 4 s, then 5 s, after the last sign of activity (a start, a refresh, or
    # a download that completed, which counts one second ahead).
    delays=$(awk -f "$here/refresh_delays.awk" "$log") ||
        fail "$name: the watchdog left its intervals (seconds waited/due: $delays):
$(summary "$log")"
    echo "$name: refreshes after the last activity, seconds waited/due: $delays"
    # The requests reach the server a moment after the log lines.
    poll_while "${launched[$fault]}" served "/hxz/login/index.php?fault=$fault" 3 ||
        fail "$name: the refreshes did not reach the server: $(grep -cF "fault=$fault" "$work/requests.log")"
done
grep -qF "login url(http://$login_page?fault=500) error:500" "$(log_of login-500)" ||
    fail "the 500 answer was not logged as an error: $(summary "$(log_of login-500)")"
for fault in "${faults[@]}"; do
    window=$(window_of "${launched[$fault]}" Tkplloginfrm 1199) || fail "no login window of login-$fault"
    answers_ping "login-$fault" "$window"
    if [[ $fault == "${faults[0]}" ]]; then
        hides_and_shows "${launched[$fault]}" "$window"
    fi
done
for fault in "${faults[@]}"; do
    quits_in_time "login-$fault" "${launched[$fault]}"
done

# --- The game page's server faults -------------------------------------------------------------
for fault in "${faults[@]}"; do
    start_launcher "game-$fault" "$login_page?play=soak&gamefault=$fault"
    launched[$fault]=$started
    if [[ $fault == "${faults[0]}" ]]; then
        poll_while "$started" logged "timer check start" "$(log_of "game-$fault")" ||
            fail "the game-$fault launcher did not start: $(cat "$work/game-$fault/err")"
    fi
done
for fault in "${faults[@]}"; do
    name=game-$fault
    log=$(log_of "$name")
    poll_while "${launched[$fault]}" logged "game jumpurl:http://127.0.0.1:8072/hxz/game.php?zoneid=6&account=soak&fault=$fault" "$log" ||
        fail "$name: the game page was not opened; its log's lines by count:
$(summary "$log")"
done
# Each game page was asked for (the held one is logged only when it ends).
poll_while "$demo_pid" has_count /hxz/game.php 3 ||
    fail "the game pages' requests did not reach the server: $(curl -s "http://127.0.0.1:8072/hxz/login/count")"
sleep 1 # the faults have struck: the reset and the error are answered, the stall holds
if [[ -n "${HXZ_FAULTS_SCREENSHOT:-}" ]]; then
    import -window root "$HXZ_FAULTS_SCREENSHOT" 2>/dev/null || true
fi
for fault in "${faults[@]}"; do
    name=game-$fault
    window=$(window_of "${launched[$fault]}" Tkplgamefrm 1110) || fail "no game window of $name"
    viewable "$window" || fail "the $name launcher's game window does not show"
    answers_ping "$name" "$window"
    if [[ $fault == "${faults[0]}" ]]; then
        hides_and_shows "${launched[$fault]}" "$window"
    fi
    # The login page's watchdog may refresh before the boot on a slow start; nothing after it.
    ! awk '/fix login stop jumpurl:/ { b = 1 } b && /do:Refresh/ { f = 1 } END { exit !f }' \
        "$(log_of "$name")" || fail "$name: something was refreshed after the game boot"
done
for fault in "${faults[@]}"; do
    quits_in_time "game-$fault" "${launched[$fault]}"
done
pass "server faults of the login and game pages"
