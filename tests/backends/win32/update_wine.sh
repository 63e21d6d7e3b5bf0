#!/usr/bin/env bash
# Self-update of the Windows program end to end under Wine: launcher A runs from a folder of
# its own whose name has a blank, while the demo platform publishes B (A's program with bytes
# appended, so its CRC-32 differs and it still runs) with a signed policy-2 release statement.
# A downloads, verifies and stores B; the batch swap script, run by Wine's cmd, ends A, replaces
# its file (keeping A as "<name>.previous" in the temporary folder), starts B and waits for it;
# B ends its probation once its start-up is complete, finds itself current and records the release
# (relver).
#
# Rollback: a release published with the operators' tool into a folder that a plain static web
# server serves, whose program ends with status 3 at once, is put back by the batch script: A is
# back in place and running, remembers the release as bad and does not download it again; a later
# good release installs and clears the mark.
#
#   update_wine.sh LAUNCHER_EXE DEMO_PLATFORM RELEASE_TOOL DEMO_KEY STAND_IN_EXE
#
# STAND_IN_EXE records its runs and ends with the status written at its end (the bad release).
#
# Uses the Wine prefix in $WINEPREFIX (the Windows tests' prefix; ~/.wine when unset) and its
# temporary folder, from which it removes the launcher's own files before and after.
set -euo pipefail

source "$(dirname "$(realpath "$0")")/../../e2e/lib.sh"

launcher=$(realpath "${1:?launcher path}")
demo=${2:?demo platform path}
release_tool=${3:?release tool path}
demo_key=$(realpath "${4:?demo signing key}")
stand_in=$(realpath "${5:?stand-in program}")
for built in "$demo" "$release_tool"; do
    if [[ ! -x "$built" ]]; then
        skip_rest "self-update under Wine" "no $built (build the linux preset first)"
    fi
done
demo=$(realpath "$demo")
release_tool=$(realpath "$release_tool")
for tool in wine wineserver Xvfb xauth openssl python3; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (tools/deps.sh installs it)"
done
for port in 8072 8073; do
    port_taken "$port" && fail "port $port is taken (the demo profile's hosts live there)"
done
# Wine binds a session to its display: one X server for A, the script and B.
if [[ -z "${DISPLAY:-}" ]]; then
    exec bash "$e2e_dir/with-xvfb.sh" bash "$0" "$@"
fi
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine}"
if [[ ! -d "$WINEPREFIX/drive_c" ]]; then
    wineboot --init >/dev/null 2>&1 || fail "cannot make a Wine prefix at $WINEPREFIX"
fi

work=$(mktemp -d)
demo_pid=
server_pid=
name=hxz-e2e-wine-upd.exe
prog="$work/my prog"
temp_dir="$WINEPREFIX/drive_c/users/$(id -un)/Temp"
log="$temp_dir/aa_updateself_6072hxz_log.txt"
param="$temp_dir/aa_updateself_6072hxz_param.ini"
probation="$temp_dir/aa_probation.hxz_6072.zelkor.tmp"
clean_temp() {
    rm -f "$log" "$param" "$temp_dir"/aa_*.zelkor.tmp "$temp_dir"/aa_*.zelkor.tmp.sig \
        "$temp_dir"/aa_*.bat "$temp_dir/$name.previous"
}
cleanup() {
    [[ -n "$demo_pid" ]] && kill -KILL "$demo_pid" 2>/dev/null
    [[ -n "$server_pid" ]] && kill -KILL "$server_pid" 2>/dev/null
    wineserver -k 2>/dev/null || true
    clean_temp
    rm -rf "$work"
}
trap cleanup EXIT

# Bounded polls of about $limit tenths of a second (default 90 s: Wine starts slowly).
poll() {
    local limit=${POLL_LIMIT:-900} i
    for ((i = 0; i < limit; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

timeout 10 wineserver -w 2>/dev/null || true
clean_temp
mkdir -p "$prog"
cp "$launcher" "$prog/$name"
cp "$launcher" "$work/b"
printf '\nrelease B\n' >>"$work/b"

"$demo" --publish "$work/b" --version 1.0.9.0 --policy 2 --log "$work/demo.log" \
    >"$work/demo.out" 2>"$work/demo.err" &
demo_pid=$!
poll grep -q '^listening ' "$work/demo.out" || fail "demo platform did not start: $(cat "$work/demo.err")"

is_b() { cmp -s "$prog/$name" "$work/b"; }
# The log is written in the ANSI code page, which has no Chinese under Wine's default locale
# here: the checks read its ASCII lines and the parameter file.
logged_times() { [[ -f "$log" ]] && [[ $(tr -d '\r' <"$log" | grep -cF -- "$1") -ge $2 ]]; }
log_text() { [[ -f "$log" ]] && cat "$log" || echo "(no log)"; }
# The parameter file holds LINE (polled: the worker may be rewriting the file as it is read).
recorded() { tr -d '\r\0' <"$param" 2>/dev/null | grep -qx -- "$1"; }
settled() {
    local text
    text=$(tr -d '\r\0' <"$param" 2>/dev/null) || return 1
    grep -q '^forcecopy=0$' <<<"$text" && grep -q '^lastupdatetmp=$' <<<"$text"
}

(cd "$prog" && exec wine "$prog/$name" >"$work/wine.out" 2>&1) &

poll is_b || fail "the program was not replaced: $(log_text)"
logged_times "getTmpFile:" 1 || fail "no verified download stored: $(log_text)"
logged_times "restartWithBatKillCopy" 1 || fail "no swap script started: $(log_text)"
# B's start reads the parameter file, finds itself current and settles it.
poll logged_times "initloaclparam(" 2 || fail "B did not start: $(log_text)"
poll settled || fail "B did not find itself current: $(cat "$param")"
# ... and records the release it came with, from the statement beside the download it was.
poll recorded "relver=1.0.9.0" || fail "no release recorded: $(cat "$param")"
b_crc=$(crc_of "$work/b")
logged_times "swap probation start:$b_crc" 1 || fail "no probation started: $(log_text)"
poll logged_times "swap probation passed:$b_crc" 1 || fail "B's probation did not end: $(log_text)"
ls "$temp_dir"/aa_*.zelkor.tmp.sig >/dev/null 2>&1 && fail "the release statement was left behind"
ls "$temp_dir"/aa_*.zelkor.tmp >/dev/null 2>&1 && fail "downloads or the probation file were left behind"
[[ -e "$prog/$name.new" ]] && fail "the copy beside the program was left behind"
cmp -s "$temp_dir/$name.previous" "$launcher" || fail "A was not kept as $name.previous"

# --- Rollback: the platform publishes with the operators' tool into a folder served as it is;
# the demo platform serves the login page only.
wineserver -k 2>/dev/null || true
timeout 10 wineserver -w 2>/dev/null || true
kill -TERM "$demo_pid"
wait "$demo_pid" || true
clean_temp
cp "$launcher" "$prog/$name"
"$demo" --download-port 0 --log "$work/demo.log" >"$work/demo.out" 2>"$work/demo.err" &
demo_pid=$!
serve_site "$work/site"
# Neither stand-in is a launcher of the version it is published as (the stand-in carries no
# version, B2 says A's): the tool publishes them without its version check.
publish() { publish_release "$1" "$2" "$3" "$work/site" --no-version-check; }
cp "$stand_in" "$work/bad.exe"
printf '\nstand-in bad 3\n' >>"$work/bad.exe"
bad_crc=$(crc_of "$work/bad.exe")
publish "$work/bad.exe" 1.0.9.0 2

(cd "$prog" && exec wine "$prog/$name" >"$work/wine.out" 2>&1) &
poll logged_times "swap reverted:$bad_crc" 1 || fail "the bad release was not rolled back: $(log_text)"
# A, started again by the script with the bad release's checksum, skips that release.
poll logged_times "bad release skipped:$bad_crc" 1 || fail "A's next start did not skip the bad release: $(log_text)"
cmp -s "$prog/$name" "$launcher" || fail "A is not back in place"
poll recorded "badmd5=$bad_crc" || fail "the bad release is not remembered: $(cat "$param")"
[[ -e "$probation" ]] && fail "the probation file was left behind"
# The stand-in ran once, in the program's place.
[[ "$(tr -d '\r' <"$prog/$name.runs" 2>/dev/null)" == bad ]] || fail "the bad release did not run once: $(cat "$prog/$name.runs" 2>&1)"
requests=$(program_requests "$work/site" 1.0.9.0)
((requests == 1)) || fail "the bad release was downloaded $requests times"

# A later good release installs, passes its probation and clears the mark.
cp "$launcher" "$work/b2"
printf '\nrelease B2\n' >>"$work/b2"
publish "$work/b2" 1.0.9.1 2
wineserver -k 2>/dev/null || true
timeout 10 wineserver -w 2>/dev/null || true
(cd "$prog" && exec wine "$prog/$name" >"$work/wine.out" 2>&1) &
b2_crc=$(crc_of "$work/b2")
poll logged_times "swap probation passed:$b2_crc" 1 || fail "the good release's probation did not end: $(log_text)"
cmp -s "$prog/$name" "$work/b2" || fail "the good release is not in place"
poll recorded "badmd5=" || fail "the mark stayed after a good release: $(cat "$param")"
poll recorded "relver=1.0.9.1" || fail "the good release was not recorded: $(cat "$param")"
wineserver -k 2>/dev/null || true
stop_site
pass "self-update under Wine"
