#!/bin/bash
# Integration test of the demo platform: starts it on free loopback ports, asks its pages over
# HTTP, stops it with SIGTERM and reads its request log.
#   test_demo.sh path/to/demo-platform
set -u

server_bin=${1:?usage: test_demo.sh path/to/demo-platform}
work=$(mktemp -d)
server_pid=
stall_pid=
failures=0

cleanup() {
    [ -n "$stall_pid" ] && kill "$stall_pid" 2>/dev/null
    [ -n "$server_pid" ] && kill -KILL "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# expect NAME ACTUAL WANTED
expect() {
    [ "$2" = "$3" ] || fail "$1: got '$2', want '$3'"
}

# Polls until the command succeeds, for at most about five seconds.
wait_for() {
    local i
    for i in $(seq 1 100); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

status_of() { curl -s -o /dev/null -w '%{http_code}' "$1"; }

# Options: anything but a loopback address is refused before a socket is opened.
for bad in 0.0.0.0 192.168.1.10 example.com; do
    "$server_bin" --bind "$bad" --login-port 0 --download-port 0 >/dev/null 2>&1
    expect "--bind $bad exit code" "$?" 2
done
"$server_bin" --login-port 70000 >/dev/null 2>&1
expect "bad port exit code" "$?" 2

"$server_bin" --login-port 0 --download-port 0 --log "$work/requests.log" \
    --report-log "$work/reports.log" >"$work/stdout" 2>"$work/stderr" &
server_pid=$!
wait_for grep -q '^listening ' "$work/stdout" || { cat "$work/stderr"; echo "FAIL: no listening line"; exit 1; }
login=http://$(sed -n 's/.*login=\([^ ]*\).*/\1/p' "$work/stdout")
download=http://$(sed -n 's/.*download=\([^ ]*\).*/\1/p' "$work/stdout")

# Login page, also with a query of its own.
for url in "$login/hxz/login/index.php" "$login/hxz/login/index.php?from=launcher&x=1"; do
    body=$(curl -s -w '\n%{http_code} %{content_type}' "$url")
    expect "$url status" "$(tail -n1 <<<"$body")" "200 text/html; charset=utf-8"
    grep -q '进入游戏' <<<"$body" || fail "$url lacks the enter button"
    grep -q "location.href = '/hxz/zelkor_gameboot.php?zoneid='" <<<"$body" ||
        fail "$url does not navigate to the game-boot page"
done

# The game-boot page escapes what it echoes back.
body=$(curl -s "$login/hxz/zelkor_gameboot.php?zoneid=3&account=%3Cscript%3Ealert(1)%3C%2Fscript%3E%22%27")
grep -q '<script>alert' <<<"$body" && fail "game-boot page reflects a script tag"
grep -q '&lt;script&gt;alert(1)&lt;/script&gt;&quot;&#39;' <<<"$body" || fail "account not shown escaped"
grep -q '3区' <<<"$body" || fail "zone 3 not shown"
body=$(curl -s "$login/hxz/zelkor_gameboot.php?zoneid=%3Cb%3E&account=a")
grep -q '<b>' <<<"$body" && fail "game-boot page reflects markup in zoneid"

# The game-boot page forwards to the game page with the zone and the account encoded.
body=$(curl -s "$login/hxz/zelkor_gameboot.php?zoneid=4&account=a%27b%26c&exeparam_showlogin=5&g_ad_pm_id=")
grep -q "location.replace('/hxz/game.php?zoneid=4&account=a%27b%26c')" <<<"$body" ||
    fail "game-boot page does not forward to the game page"

# The game page: a canvas, every client command through window.open, the way back to login.
body=$(curl -s "$login/hxz/game.php?zoneid=4&account=%3Cb%3Ex")
grep -q '<canvas id="world">' <<<"$body" || fail "game page lacks its canvas"
grep -qi 'embed\|object' <<<"$body" && fail "game page asks for a plug-in"
grep -q "window.open('client_command.html?' + query" <<<"$body" || fail "commands are not new windows"
for cmd in "send('screen=1280\*720')" "send('screen=full')" "send('screen=0\*0')" \
    "send('restart=1')" "'server=' + encodeURIComponent" "'&playername=' + encodeURIComponent" \
    'href="/hxz/login/index.php"' '<b id="zone">4区</b>'; do
    grep -q "$cmd" <<<"$body" || fail "game page lacks $cmd"
done
grep -q '<b>x' <<<"$body" && fail "game page reflects markup in the account"
grep -q '&lt;b&gt;x' <<<"$body" || fail "account not shown escaped on the game page"
body=$(curl -s "$login/hxz/game.php?zoneid=%27);alert(1)//&account=a")
grep -q "alert(1)" <<<"$body" && fail "game page reflects script in zoneid"

# The login page offers the desktop-client boot, which has a page of its own.
body=$(curl -s "$login/hxz/login/index.php")
grep -q "location.href = '/hxz/zelkor_airgameboot.php?pid=6072&qid='" <<<"$body" ||
    fail "login page lacks the desktop-client boot"
grep -q '5区' <<<"$(curl -s "$login/hxz/zelkor_airgameboot.php?pid=6072&qid=5&thisdomain=x")" ||
    fail "desktop-client boot page does not show its zone"

# Report endpoints: the ad report is recorded with its MAC text; the server information names
# known zones in XML and answers code 0 for any other.
expect "ad report" "$(curl -s "$download/report/adinfo.php?mac=001A2B3C4D5E")" "ok"
grep -q ' GET /report/adinfo.php?mac=001A2B3C4D5E 200 mac=001A2B3C4D5E$' "$work/reports.log" ||
    fail "ad report not recorded: $(cat "$work/reports.log")"
expect "server info 6" "$(curl -s "$download/report/serverinfo.php?zoneid=6")" \
    '<?xml version="1.0" encoding="utf-8"?>
<serverinfo><code>6</code><server_name>星澜之巅</server_name></serverinfo>'
grep -q '<code>0</code><server_name></server_name>' \
    <<<"$(curl -s "$download/report/serverinfo.php?zoneid=%3Cb%3E")" || fail "unknown zone answered"

# Status codes of both hosts.
while read -r url want; do
    expect "$url" "$(status_of "$url")" "$want"
done <<EOF
$login/hxz/login/404.php 404
$login/hxz/login/500.php 500
$login/hxz/login/dialogs.php 200
$login/hxz/client_command.html?screen=full 200
$login/hxz/game.php 200
$download/hxz/game.php 404
$login/hxz/login/slow.php?ms=0 200
$login/hxz/login/nothing-here 404
$download/hxzloginexeweb/6072/loginver.html 200
$download/checkflashver/hxz_checkflashver.php?agent=6072 200
$download/hxz/login/index.php 404
EOF

# Server faults on request: a reset instead of an answer, an internal error, a stall that has
# run its time (the whole page); the game page's fault and return are handed on from the login
# page through the game boot.
for page in "$login/hxz/login/index.php?x=1" "$login/hxz/game.php?zoneid=2&account=a"; do
    curl -s -o /dev/null "$page&fault=reset"
    expect "$page&fault=reset (curl exit 56, reset by peer)" "$?" 56
    expect "$page&fault=500" "$(status_of "$page&fault=500")" 500
    expect "$page&fault=stall&ms=0" "$(curl -s "$page&fault=stall&ms=0" | wc -c)" \
        "$(curl -s "$page" | wc -c)"
done
body=$(curl -s "$login/hxz/zelkor_gameboot.php?zoneid=2&account=a&fault=stall&back=900&exeparam_showlogin=5")
grep -q "location.replace('/hxz/game.php?zoneid=2&account=a&fault=stall&back=900')" <<<"$body" ||
    fail "the game boot does not hand on the fault and the return"
grep -q "document.getElementById('back').click(); }, 900)" <<<"$(curl -s "$login/hxz/game.php?back=900")" ||
    fail "the game page does not go back by itself"
grep -q "getElementById('back').click()" <<<"$(curl -s "$login/hxz/game.php?back=x")" &&
    fail "the game page goes back on a return time that is no number"

# A stall that has run its time completes the page; a "never" answers nothing at all.
full=$(curl -s "$login/hxz/login/index.php" | wc -c)
expect "stall.php?ms=0 length" "$(curl -s "$login/hxz/login/stall.php?ms=0" | wc -c)" "$full"
curl -s -o /dev/null "$login/hxz/login/never.php?ms=0"
expect "never.php curl exit (empty reply)" "$?" 52

# The Flash check page counts the player as recent unless asked otherwise: it goes nowhere.
curl -s "$download/checkflashver/hxz_checkflashver.php?agent=6072" | grep -q "location" &&
    fail "the check page moves on without --old-flash"

# Counting, and its reset.
curl -s -o /dev/null "$login/hxz/login/count?reset=1"
expect "count after reset" "$(curl -s "$login/hxz/login/count")" ""
curl -s -o /dev/null "$login/hxz/login/index.php"
curl -s -o /dev/null "$login/hxz/login/index.php?again"
curl -s -o /dev/null "$login/hxz/login/404.php"
expect "count" "$(curl -s "$login/hxz/login/count")" "/hxz/login/404.php 1
/hxz/login/index.php 2"

# A stall holds its connection with half a page while other pages are served, and ends when
# the server stops.
curl -s -o "$work/stall.body" "$login/hxz/login/stall.php" &
stall_pid=$!
stall_seen() { curl -s "$login/hxz/login/count" | grep -q '^/hxz/login/stall.php 1$'; }
wait_for stall_seen || fail "stall request not seen"
expect "index during a stall" "$(status_of "$login/hxz/login/index.php")" 200

kill -TERM "$server_pid"
server_gone() { ! kill -0 "$server_pid" 2>/dev/null; }
wait_for server_gone || fail "server still running after SIGTERM"
wait "$server_pid"
expect "exit code after SIGTERM" "$?" 0
server_pid=
wait "$stall_pid"
stall_pid=
stalled=$(wc -c <"$work/stall.body")
[ "$stalled" -gt 0 ] && [ "$stalled" -lt "$full" ] || fail "stall sent $stalled of $full bytes"

# Request log: one well-formed line per answered request.
log=$work/requests.log
bad=$(grep -Ev '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} 127\.0\.0\.1:[0-9]+ GET /[^ ]* ([0-9]{3}|-)( [^ ]+)?$' "$log")
[ -z "$bad" ] || fail "malformed log lines: $bad"
for line in ' GET /hxz/login/500.php 500$' \
    ' GET /hxz/login/index.php?from=launcher&x=1 200$' \
    ' GET /hxzloginexeweb/6072/loginver.html 200$' \
    ' GET /hxz/login/never.php?ms=0 - held=elapsed$' \
    ' GET /hxz/login/stall.php 200 held=stopping$'; do
    grep -q -- "$line" "$log" || fail "log lacks '$line'"
done

# A published release: the version file names it by CRC-32 and policy; its release statement
# names platform, version, policy, size and SHA-256, and its signature, made with the given key,
# verifies with the stock openssl command over every line before "signature=".
openssl ecparam -name prime256v1 -genkey -noout -out "$work/key.pem" 2>/dev/null
openssl ec -in "$work/key.pem" -pubout -out "$work/pub.pem" 2>/dev/null
printf 'new launcher program' >"$work/program"
"$server_bin" --login-port 0 --download-port 0 --publish "$work/program" --version 2.0.0.1 \
    --policy 2 --key "$work/key.pem" >"$work/stdout2" 2>"$work/stderr2" &
server_pid=$!
wait_for grep -q '^listening ' "$work/stdout2" || { cat "$work/stderr2"; fail "publishing server did not start"; }
download=http://$(sed -n 's/.*download=\([^ ]*\).*/\1/p' "$work/stdout2")
expect "version line" "$(curl -s "$download/hxzloginexeweb/6072/loginver.html")" \
    "2.0.0.1|$(python3 -c 'import sys,zlib; print("%08x" % zlib.crc32(open(sys.argv[1],"rb").read()))' "$work/program")|2|$download/hxzloginexe/hxzlogin-release"
curl -s -o "$work/fetched" "$download/hxzloginexe/hxzlogin-release"
curl -s -o "$work/statement" "$download/hxzloginexe/hxzlogin-release.sig"
cmp -s "$work/fetched" "$work/program" || fail "published program differs"
printf 'hxzlogin release 1\nplatform=6072\nversion=2.0.0.1\npolicy=2\nsize=20\nsha256=%s\n' \
    "$(sha256sum "$work/program" | cut -c1-64)" >"$work/signed-part"
expect "statement's signed lines" "$(head -n 6 "$work/statement")" "$(cat "$work/signed-part")"
expect "statement's line count" "$(wc -l <"$work/statement")" 7
sed -n 's/^signature=//p' "$work/statement" | base64 -d >"$work/statement.der"
openssl dgst -sha256 -verify "$work/pub.pem" -signature "$work/statement.der" "$work/signed-part" \
    >/dev/null || fail "the statement's signature does not verify"
kill -TERM "$server_pid"
wait "$server_pid"
server_pid=
"$server_bin" --login-port 0 --download-port 0 --publish "$work/program" --key "$work/missing.pem" \
    >/dev/null 2>&1
expect "publishing without a key exit code" "$?" 1

# With --old-flash the check page sends the browser to the download with both version texts.
"$server_bin" --login-port 0 --download-port 0 --old-flash "11.2.202,WIN 11" \
    >"$work/stdout3" 2>"$work/stderr3" &
server_pid=$!
wait_for grep -q '^listening ' "$work/stdout3" || { cat "$work/stderr3"; fail "old-flash server did not start"; }
download=http://$(sed -n 's/.*download=\([^ ]*\).*/\1/p' "$work/stdout3")
target="$download/flash/install_flash_player.php?fls_v=11.2.202&fls_rv=WIN%2011"
curl -s "$download/checkflashver/hxz_checkflashver.php?agent=6072" |
    grep -qF "location.replace(\"$target\")" || fail "the check page does not send the browser to $target"
curl -s "$target" | grep -qF "11.2.202(WIN 11)" || fail "the download page does not show the version"
kill -TERM "$server_pid"
wait "$server_pid"
server_pid=

if [ "$failures" -ne 0 ]; then
    echo "--- request log"; cat "$log"; echo "--- stderr"; cat "$work/stderr"
    exit 1
fi
echo "demo platform: all checks passed"
