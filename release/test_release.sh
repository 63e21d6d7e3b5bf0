#!/usr/bin/env bash
# The publishing tool end to end: key pair, publish, verify from a folder and over http from a
# local static server, and the refusals of each.
#
#   test_release.sh TOOL LAUNCHER LAUNCHER_VERSION
#       (LAUNCHER is a launcher program of the build, whose embedded version is LAUNCHER_VERSION)
set -euo pipefail
tool="$1"
launcher="$2"
launcher_version="$3"
work="$(mktemp -d)"
server=""
cleanup() {
    [[ -n "$server" ]] && kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# expect STATUS TEXT -- command...: the exit status and a line of the output (stdout and stderr).
expect() {
    local status="$1" text="$2"
    shift 3
    local output rc=0
    output="$("$@" 2>&1)" || rc=$?
    if [[ "$rc" != "$status" ]] || ! grep -qF -- "$text" <<<"$output"; then
        fail "$* -> exit $rc, wanted $status and '$text'; output: $output"
    fi
}
tree_sum() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }

# keygen: private key 0600, public key beside it, the profile line, never an overwrite.
"$tool" keygen --out "$work/keys" >"$work/keygen.out"
[[ "$(stat -c %a "$work/keys/update-key.pem")" == 600 ]] || fail "private key mode"
grep -q "BEGIN PUBLIC KEY" "$work/keys/update-key.pub.pem" || fail "public key"
sed -n '/^set(HXZ_UPDATE_PUBLIC_KEY/,/^]=])$/p' "$work/keygen.out" | sed '1d;$d' >"$work/line.pem"
cmp -s "$work/line.pem" "$work/keys/update-key.pub.pem" || fail "profile line: $(cat "$work/keygen.out")"
before="$(tree_sum "$work/keys")"
expect 1 "never overwritten" -- "$tool" keygen --out "$work/keys"
[[ "$(tree_sum "$work/keys")" == "$before" ]] || fail "keygen touched an existing key"
"$tool" keygen --out "$work/other" >/dev/null

key="$work/keys/update-key.pem"
pub="$work/keys/update-key.pub.pem"
# Programs of text: they carry no version, so they are published without the version check.
printf 'program one\n' >"$work/hxzlogin.exe"
crc="$(python3 -c 'import sys,zlib; print("%08x" % zlib.crc32(open(sys.argv[1],"rb").read()))' "$work/hxzlogin.exe")"
out="$work/out"
publish() {
    "$tool" publish --key "$key" --platform 6072 --policy 2 --base-url http://dl.example/ --out "$out" \
        --no-version-check "$@"
}
publish --version 1.0.9.0 --program "$work/hxzlogin.exe" --server-info http://dl.example/si \
    >/dev/null 2>"$work/publish.err"
grep -qF "warning: the program's version is not checked (the program carries no version)" \
    "$work/publish.err" || fail "no warning without the version check: $(cat "$work/publish.err")"
root="$out/hxzloginexeweb/6072"
[[ "$(cat "$root/loginver.html")" == \
    "1.0.9.0|$crc|2|http://dl.example/hxzloginexeweb/6072/1.0.9.0/hxzlogin.exe|-|http://dl.example/si" ]] ||
    fail "version file: $(cat "$root/loginver.html")"
cmp -s "$work/hxzlogin.exe" "$root/1.0.9.0/hxzlogin.exe" || fail "published program"
[[ -z "$(find "$out" -name '.*tmp*')" ]] || fail "temporary files left"

# What a launcher would do with that release (this build is older than 1.0.9.0).
while IFS='|' read -r status text args; do
    # shellcheck disable=SC2086
    expect "$status" "$text" -- "$tool" verify --public "$pub" --dir "$out" $args
done <<EOF_CASES
0|update to 1.0.9.0 with policy 2|
0|update to 1.0.9.0 with policy 2|--relver 1.0.8.9 --launcher-version 1.0.8.0
1|refuse: not newer|--relver 1.0.9.0
1|refuse: not newer|--launcher-version 1.0.9.0
1|refuse: not newer|--launcher-version 1.1.0.0
1|refuse: bad release|--badmd5 ${crc^^}
EOF_CASES
expect 1 "refuse: bad signature" -- "$tool" verify --public "$work/other/update-key.pub.pem" --dir "$out"

# Copies of the folder with one thing changed.
tampered() {
    rm -rf "$work/t" && cp -r "$out" "$work/t"
}
tampered
cp -r "$work/t/hxzloginexeweb/6072" "$work/t/hxzloginexeweb/6073"
expect 1 "refuse: other platform" -- "$tool" verify --public "$pub" --dir "$work/t" --platform 6073
tampered
printf 'X' | dd of="$work/t/hxzloginexeweb/6072/1.0.9.0/hxzlogin.exe" bs=1 seek=3 conv=notrunc 2>/dev/null
expect 1 "refuse: crc mismatch" -- "$tool" verify --public "$pub" --dir "$work/t"
# The version file is unsigned: its checksum follows the tampered program, the statement does not.
newcrc="$(python3 -c 'import sys,zlib; print("%08x" % zlib.crc32(open(sys.argv[1],"rb").read()))' \
    "$work/t/hxzloginexeweb/6072/1.0.9.0/hxzlogin.exe")"
sed -i "s/|$crc|/|$newcrc|/" "$work/t/hxzloginexeweb/6072/loginver.html"
expect 1 "refuse: digest mismatch" -- "$tool" verify --public "$pub" --dir "$work/t"
tampered
rm "$work/t/hxzloginexeweb/6072/1.0.9.0/hxzlogin.exe.sig"
expect 1 "refuse: statement missing" -- "$tool" verify --public "$pub" --dir "$work/t"
tampered
head -c 5000 /dev/zero >>"$work/t/hxzloginexeweb/6072/1.0.9.0/hxzlogin.exe.sig"
expect 1 "refuse: malformed" -- "$tool" verify --public "$pub" --dir "$work/t"
tampered
sed -i 's/^1\.0\.9\.0|/1.0.9.1|/' "$work/t/hxzloginexeweb/6072/loginver.html"
expect 1 "refuse: version mismatch" -- "$tool" verify --public "$pub" --dir "$work/t"

# Refused publications change nothing.
truncate -s $((256 * 1024 * 1024 + 1)) "$work/huge.exe"
: >"$work/empty.exe"
cp "$launcher" "$work/launcher"
before="$(tree_sum "$out")"
while IFS='|' read -r text url args; do
    # shellcheck disable=SC2086
    expect 1 "$text" -- "$tool" publish --key "$key" --platform 6072 --policy 2 --out "$out" \
        --base-url "$url" $args
done <<EOF_CASES
not newer than the published|http://dl.example|--version 1.0.9.0 --program $work/hxzlogin.exe --no-version-check
not newer than the published|http://dl.example|--version 1.0.8.5 --program $work/hxzlogin.exe --no-version-check
not four numbers|http://dl.example|--version 1.0.10 --program $work/hxzlogin.exe --no-version-check
not four numbers|http://dl.example|--version 1.0.70000.0 --program $work/hxzlogin.exe --no-version-check
larger than 268435456|http://dl.example|--version 1.0.10.0 --program $work/huge.exe --no-version-check
the program $work/empty.exe is empty|http://dl.example|--version 1.0.10.0 --program $work/empty.exe --no-version-check
the program carries no version|http://dl.example|--version 1.0.10.0 --program $work/hxzlogin.exe
the program says $launcher_version|http://dl.example|--version 65535.0.0.0 --program $work/launcher
holds characters a launcher encodes|http://dl.example/a%41|--version 1.0.10.0 --program $work/hxzlogin.exe --no-version-check
holds characters a launcher encodes|http://dl.example/{x}|--version 1.0.10.0 --program $work/hxzlogin.exe --no-version-check
holds characters a launcher encodes|http://dl.example/下载|--version 1.0.10.0 --program $work/hxzlogin.exe --no-version-check
EOF_CASES
# A publication that fails halfway, here at the program's write over the file size limit, leaves
# no part of the version folder.
head -c 200000 /dev/urandom >"$work/big.exe"
expect 1 "File too large" -- bash -c 'ulimit -f 64; trap "" XFSZ; exec "$@"' limited \
    "$tool" publish --key "$key" --platform 6072 --policy 2 --out "$out" --base-url http://dl.example \
    --version 1.0.10.0 --program "$work/big.exe" --no-version-check
openssl ecparam -name secp384r1 -genkey -noout -out "$work/p384.pem" 2>/dev/null
for wrong in "$work/p384.pem:not a P-256 key" "$pub:not a PEM private key"; do
    expect 1 "${wrong#*:}" -- "$tool" publish --key "${wrong%%:*}" --platform 6072 --policy 2 \
        --base-url http://dl.example --out "$out" --version 1.0.10.0 --program "$work/hxzlogin.exe" \
        --no-version-check
done
expect 1 "policy must be 0, 1 or 2" -- "$tool" publish --key "$key" --platform 6072 --policy 3 \
    --base-url http://dl.example --out "$out" --version 1.0.10.0 --program "$work/hxzlogin.exe"
# A version folder left from an earlier run is never written into.
mkdir "$root/1.0.10.0"
expect 1 "never overwritten" -- publish --version 1.0.10.0 --program "$work/hxzlogin.exe"
rmdir "$root/1.0.10.0"
[[ "$(tree_sum "$out")" == "$before" && -z "$(find "$out" -name '.*tmp*')" ]] ||
    fail "a refused publication changed the folder: $(find "$out")"

# A launcher of the build is published as the version it says, and a launcher below it takes it.
"$tool" publish --key "$key" --platform 6072 --policy 0 --base-url http://dl.example --out "$work/lout" \
    --version "$launcher_version" --program "$work/launcher" >/dev/null ||
    fail "the launcher was not published as $launcher_version"
expect 0 "update to $launcher_version with policy 0" -- \
    "$tool" verify --public "$pub" --dir "$work/lout" --launcher-version 0.0.0.1

# A newer release replaces the version file and keeps the old release's files.
printf 'program two\n' >"$work/hxzlogin.exe"
publish --version 1.0.10.0 --program "$work/hxzlogin.exe" >/dev/null
[[ -f "$root/1.0.9.0/hxzlogin.exe.sig" && "$(cut -d'|' -f1 "$root/loginver.html")" == 1.0.10.0 ]] ||
    fail "second publication"

# Over http from a static server on a port the system picks; it writes the port to a fifo.
mkfifo "$work/port"
exec 3<>"$work/port"
python3 -c '
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
open(sys.argv[2], "w").write("%d\n" % httpd.server_address[1])
httpd.serve_forever()
' "$out" "$work/port" 2>"$work/server.log" &
server=$!
port=""
read -r -t 60 port <&3 || true
[[ -n "$port" ]] || { fail "the static server did not start: $(cat "$work/server.log")"; exit 1; }
# The version file names dl.example; serve a copy that names the local server.
sed -i "s|http://dl.example|http://127.0.0.1:$port|" "$root/loginver.html"
expect 0 "update to 1.0.10.0 with policy 2" -- \
    "$tool" verify --public "$pub" --base-url "http://127.0.0.1:$port/"
expect 1 "refuse: not newer" -- \
    "$tool" verify --public "$pub" --base-url "http://127.0.0.1:$port" --relver 1.0.10.0

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "release tool ok"
