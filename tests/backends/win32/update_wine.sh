#!/usr/bin/env bash
# Self-update of the Windows program end to end under Wine: launcher A runs from a folder of
# its own whose name has a blank, while the demo platform publishes B (A's program with bytes
# appended, so its CRC-32 differs and it still runs) with a signed policy-2 release statement.
# A downloads, verifies and stores B; the batch swap script, run by Wine's cmd, ends A, replaces
# its file and starts B; B finds itself current and records the release (relver).
#
#   update_wine.sh LAUNCHER_EXE DEMO_PLATFORM
#
# Uses the Wine prefix in $WINEPREFIX (the Windows tests' prefix; ~/.wine when unset) and its
# temporary folder, from which it removes the launcher's own files before and after.
set -euo pipefail

source "$(dirname "$(realpath "$0")")/../../e2e/lib.sh"

launcher=$(realpath "${1:?launcher path}")
demo=${2:?demo platform path}
if [[ ! -x "$demo" ]]; then
    skip_rest "self-update under Wine" "no demo platform at $demo (build the linux preset first)"
fi
demo=$(realpath "$demo")
for tool in wine wineserver Xvfb xauth openssl; do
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
name=hxz-e2e-wine-upd.exe
prog="$work/my prog"
temp_dir="$WINEPREFIX/drive_c/users/$(id -un)/Temp"
log="$temp_dir/aa_updateself_6072hxz_log.txt"
param="$temp_dir/aa_updateself_6072hxz_param.ini"
clean_temp() {
    rm -f "$log" "$param" "$temp_dir"/aa_*.zelkor.tmp "$temp_dir"/aa_*.zelkor.tmp.sig \
        "$temp_dir"/aa_*.bat
}
cleanup() {
    [[ -n "$demo_pid" ]] && kill -KILL "$demo_pid" 2>/dev/null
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
settled() {
    local text
    text=$(tr -d '\r' <"$param" 2>/dev/null) || return 1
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
tr -d '\r\0' <"$param" | grep -qx 'relver=1.0.9.0' || fail "no release recorded: $(cat "$param")"
ls "$temp_dir"/aa_*.zelkor.tmp.sig >/dev/null 2>&1 && fail "the release statement was left behind"
ls "$temp_dir"/aa_*.zelkor.tmp >/dev/null 2>&1 && fail "downloads were left behind"
[[ -e "$prog/$name.new" ]] && fail "the copy beside the program was left behind"
pass "self-update under Wine"
