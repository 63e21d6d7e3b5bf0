#!/usr/bin/env bash
# Long runs of the Linux launcher under Xvfb against the demo platform on 127.0.0.1:8072/8073,
# watching the launcher's process tree for growth.
#
#   tools/soak.sh [--mode stall|games|both] [--minutes M] [--games N] [--every S]
#                 [--build release|debug] [--out DIR]
#
# stall  (default 30 minutes): the login page is the demo platform's stalling page, so the
#        watchdog refreshes it for the whole run at its growing intervals (4 s, 5 s, ... 23 s).
# games  (default 200): the demo login page enters the game by itself and the game page goes
#        back to the login page a moment later; the run ends after N returns to the login page.
# both   runs stall, then games, each with a launcher of its own.
#
# Every S seconds (default 10) the process tree of the launcher (the launcher and its web
# processes) is sampled: RSS and PSS summed over the tree, and the launcher's own open file
# descriptors and threads. A run passes when, measured from the first sample at or after five
# minutes, the tree's RSS grows by at most 5 %, the launcher's descriptors and threads stay
# flat (within 3 of that sample), the process count stays the same, the watchdog kept to its
# intervals (stall) or every cycle completed (games), and the log holds no line beyond the
# expected ones. Prints a table and a verdict; exit 0 on pass, 1 on fail.
#
# The release build (build/linux-release) is the default: the debug build's sanitizers hold
# freed memory back on purpose and make RSS figures meaningless. Needs Xvfb, xauth, xdotool.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tests/e2e/lib.sh"
mode=stall
minutes=30
games=200
every=10
build=release
out=""
inside=0
while (($#)); do
    case $1 in
    --mode) mode=$2 ;;
    --minutes) minutes=$2 ;;
    --games) games=$2 ;;
    --every) every=$2 ;;
    --build) build=$2 ;;
    --out) out=$2 ;;
    --inside) inside=1 && shift && continue ;;
    *) fail "unknown option $1 (see the head of $0)" ;;
    esac
    shift 2
done
[[ $mode =~ ^(stall|games|both)$ ]] || fail "--mode is stall, games or both"
[[ $build =~ ^(release|debug)$ ]] || fail "--build is release or debug"
[[ $minutes =~ ^[0-9]+$ && $games =~ ^[0-9]+$ && $every =~ ^[1-9][0-9]*$ ]] ||
    fail "--minutes, --games and --every take whole numbers"

if ((!inside)); then
    preset=linux-release
    [[ $build == debug ]] && preset=linux
    require_tools Xvfb xauth xdotool curl
    require_free_demo_ports
    (cd "$root" && cmake --preset "$preset" >/dev/null &&
        cmake --build --preset "$preset" --target hxzlogin demo-platform >/dev/null) ||
        fail "the $preset build failed"
    [[ -n "$out" ]] || out="$root/build/soak/$(date +%Y%m%d-%H%M%S)-$mode"
    mkdir -p "$out"
    export WEBKIT_DISABLE_DMABUF_RENDERER=1
    # Reports of a long run are read with their whole stacks.
    export HXZ_LEAK_STACKS=${HXZ_LEAK_STACKS:-full}
    report_leaks "$out"
    unset XDG_DESKTOP_DIR XDG_CONFIG_HOME
    exec bash "$e2e_dir/with-xvfb.sh" bash "$0" --inside --mode "$mode" \
        --minutes "$minutes" --games "$games" --every "$every" --build "$build" \
        --out "$(realpath "$out")"
fi

bin="$root/build/linux-release"
[[ $build == debug ]] && bin="$root/build/linux"
trap kill_pids EXIT

"$bin/demo-platform" --log "$out/requests.log" >"$out/demo.out" 2>"$out/demo.err" &
demo_pid=$!
pids+=("$demo_pid")
POLL_LIMIT=100 demo_listening "$demo_pid" "$out/demo.out" ||
    fail "the demo platform did not start: $(cat "$out/demo.err")"

# The launcher and every process below it.
tree_of() {
    local queue=("$1") pid child
    while ((${#queue[@]})); do
        pid=${queue[0]}
        queue=("${queue[@]:1}")
        [[ -d /proc/$pid ]] || continue
        echo "$pid"
        for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
            queue+=("$child")
        done
    done
}
status_field() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
pss_of() { awk '$1 == "Pss:" { print $2 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }

# One sample: seconds rss_kb pss_kb procs fds threads progress
sample() {
    local pid=$1 since=$2 progress=$3 rss=0 pss=0 procs=0 p value
    for p in $(tree_of "$pid"); do
        value=$(status_field "$p" VmRSS)
        rss=$((rss + ${value:-0}))
        value=$(pss_of "$p")
        pss=$((pss + ${value:-0}))
        procs=$((procs + 1))
    done
    local fds threads
    fds=$(find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
    threads=$(status_field "$pid" Threads)
    echo "$(($(date +%s) - since)) $rss $pss $procs $fds ${threads:-0} $progress"
}

# Judges a run's samples (file of sample lines); prints the table and the verdict.
judge() {
    local name=$1 samples=$2
    printf '\n%s: samples every %s s (tree = the launcher and its web processes)\n' "$name" "$every"
    printf '%8s %12s %12s %6s %6s %8s %10s\n' "seconds" "tree RSS kB" "tree PSS kB" "procs" "fds" \
        "threads" "$3"
    awk '{ printf "%8d %12d %12d %6d %6d %8d %10d\n", $1, $2, $3, $4, $5, $6, $7 }' "$samples"
    awk -v name="$name" '
        $1 >= 300 && !base { base = 1; rss0 = $2; fds0 = $5; thr0 = $6; procs0 = $4; t0 = $1 }
        base { last = $0; rss = $2; fds = $5; thr = $6; procs = $4; t = $1
               if ($5 > fdsmax) fdsmax = $5; if ($6 > thrmax) thrmax = $6 }
        END {
            if (!base) { printf "%s: FAIL: the run ended before five minutes\n", name; exit 1 }
            growth = 100.0 * (rss - rss0) / rss0
            printf "%s: RSS %d kB at %d s, %d kB at %d s: %+.1f %%; fds %d -> %d (max %d); threads %d -> %d (max %d); processes %d -> %d\n",
                name, rss0, t0, rss, t, growth, fds0, fds, fdsmax, thr0, thr, thrmax, procs0, procs
            bad = 0
            if (growth > 5) { printf "%s: FAIL: RSS grew by more than 5 %%\n", name; bad = 1 }
            if (fds > fds0 + 3 || thr > thr0 + 3) { printf "%s: FAIL: descriptors or threads grew\n", name; bad = 1 }
            if (procs != procs0) { printf "%s: FAIL: the number of processes changed\n", name; bad = 1 }
            exit bad
        }' "$samples"
}

# Lines of the log that none of the given patterns (extended regular expressions on the text
# after the time stamp) explain; start-up's own lines are always expected.
unexpected_lines() {
    local log=$1
    shift
    local args=(-e "^$" -e "^=+$" -e "^config ini:" -e "^check has dir:" -e "^back web window size:")
    local pattern
    for pattern in "$@"; do args+=(-e "$pattern"); done
    cut -c21- "$log" | tr -d '\r' | grep -Ev "${args[@]}" | sort | uniq -c | sort -rn | head -20 || true
}

start_launcher() {
    local name=$1 page=$2
    mkdir -p "$out/$name"/{tmp,home,cwd}
    set_login_page "$out/$name" "$page"
    (
        enter_home "$out/$name"
        exec "$bin/hxzlogin" noupdate=1 >"$out/$name/out" 2>"$out/$name/err"
    ) &
    started=$!
    pids+=("$started")
}

quit() {
    local pid=$1 status=0
    kill -TERM "$pid"
    (sleep 10 && kill -KILL "$pid" 2>/dev/null) &
    local guard=$!
    wait "$pid" || status=$?
    kill "$guard" 2>/dev/null || true
    wait "$guard" 2>/dev/null || true
    return "$status"
}

verdict=0

run_stall() {
    local name=stall log pid since samples="$out/stall.samples" refreshes
    start_launcher "$name" "127.0.0.1:8072/hxz/login/stall.php"
    pid=$started
    log="$out/$name/tmp/aa_updateself_6072hxz_log.txt"
    since=$(date +%s)
    : >"$samples"
    while (($(date +%s) - since < minutes * 60)); do
        sleep "$every"
        kill -0 "$pid" 2>/dev/null || fail "the launcher ended during the run: $(cat "$out/$name/err")"
        refreshes=$(grep -c "timer check login do:Refresh" "$log" 2>/dev/null || true)
        sample "$pid" "$since" "${refreshes:-0}" >>"$samples"
    done
    quit "$pid" || { echo "stall: FAIL: the launcher did not end cleanly"; verdict=1; }
    judge stall "$samples" refreshes || verdict=1

    # The watchdog's intervals: 4 s after the last sign of activity, then one second more each
    # time up to 23 s.
    local delays
    if delays=$(awk -f "$root/tests/e2e/refresh_delays.awk" "$log"); then
        echo "stall: refreshes after the last activity, seconds waited/due: $delays"
    else
        echo "stall: FAIL: a refresh left its interval (seconds waited/due: $delays)"
        verdict=1
    fi
    local rest
    rest=$(unexpected_lines "$log" "^(call )?LoginWeb:" "^timer check (start|login do:Refresh)" \
        "^login (DownloadBegin|DownloadComplete==|url StatusText:|before navigate:|get account:|jumpurl:)" \
        "^ web window size:" "^web window size:" "^checkflashver" "^initloaclparam" "^app param:" \
        "^sendad:" "^setwindowpos")
    if [[ -n "$rest" ]]; then
        echo "stall: lines beyond the expected ones:"
        echo "$rest"
        verdict=1
    fi
}

run_games() {
    local name=games log pid since samples="$out/games.samples" cycles=0 last=0 quiet=0
    start_launcher "$name" "127.0.0.1:8072/hxz/login/index.php?play=soak&back=1500"
    pid=$started
    log="$out/$name/tmp/aa_updateself_6072hxz_log.txt"
    since=$(date +%s)
    : >"$samples"
    while ((cycles < games)); do
        sleep "$every"
        kill -0 "$pid" 2>/dev/null || fail "the launcher ended during the run: $(cat "$out/$name/err")"
        cycles=$(grep -c "game stop jumpurl:" "$log" 2>/dev/null || true)
        cycles=${cycles:-0}
        sample "$pid" "$since" "$cycles" >>"$samples"
        if ((cycles == last)); then
            quiet=$((quiet + every))
            ((quiet < 60)) || { echo "games: FAIL: no game returned in 60 s (hang?)"; verdict=1; break; }
        else
            quiet=0
        fi
        last=$cycles
    done
    quit "$pid" || { echo "games: FAIL: the launcher did not end cleanly"; verdict=1; }
    judge games "$samples" returns || verdict=1
    local boots
    boots=$(grep -c "fix login stop jumpurl:" "$log" || true)
    echo "games: $boots game boots, $cycles returns to the login page in $(($(date +%s) - since)) s"
    ((boots >= cycles)) || { echo "games: FAIL: more returns than boots"; verdict=1; }
    local rest
    rest=$(unexpected_lines "$log" "^(call )?LoginWeb:" \
        "^timer check (start|stop|login DownloadOk|login do:Refresh|login DownloadComplete set load ok)" \
        "^login (DownloadBegin|DownloadComplete==|DownloadOk\[|before navigate:|get account:|stop jumpurl:|url StatusText:)" \
        "^fix login stop jumpurl:" \
        "^ web window size:" "^web window size:" "^game (jumpurl|find gameboot jumpurl|stop jumpurl|NewWindow):" \
        "^checkflashver" "^initloaclparam" "^app param:" "^sendad:" "^setwindowpos")
    if [[ -n "$rest" ]]; then
        echo "games: lines beyond the expected ones:"
        echo "$rest"
        verdict=1
    fi
    if grep -q "do:Refresh" "$log"; then
        echo "games: note: the watchdog refreshed $(grep -c "do:Refresh" "$log") times"
    fi
}

case $mode in
stall) run_stall ;;
games) run_games ;;
both)
    run_stall
    run_games
    ;;
esac
# The sanitizer reports of a debug build (report_leaks's trap did not survive the exec).
sanitizer_reports="$out/sanitizer"
if print_sanitizer_reports; then
    verdict=1
fi
echo
echo "Run folder: $out"
if ((verdict == 0)); then
    echo "soak ($mode, $build build): PASS"
else
    echo "soak ($mode, $build build): FAIL"
fi
exit "$verdict"
