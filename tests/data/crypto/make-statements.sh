#!/usr/bin/env bash
# Writes the release statements the update tests hold the worker to, each about program-1.bin
# and signed with the demo's test key (demo/update-key.pem) unless its name says otherwise. The
# throwaway key of "other-key" is not kept. ECDSA signatures differ on every run; any run's
# output is as good as another's.
#
#   tests/data/crypto/make-statements.sh
set -euo pipefail
here=$(dirname "$(realpath "$0")")
key="$here/../../../demo/update-key.pem"
program="$here/program-1.bin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl ec -in "$key" -pubout -out "$here/demo.pub.pem" 2>/dev/null
openssl ecparam -name prime256v1 -genkey -noout -out "$work/other.pem" 2>/dev/null

size=$(stat -c %s "$program")
digest=$(sha256sum "$program" | cut -c1-64)
zeros=$(head -c "$size" /dev/zero | sha256sum | cut -c1-64)

# statement NAME KEY PLATFORM VERSION POLICY SIZE SHA256
statement() {
    printf 'hxzlogin release 1\nplatform=%s\nversion=%s\npolicy=%s\nsize=%s\nsha256=%s\n' \
        "$3" "$4" "$5" "$6" "$7" >"$work/part"
    openssl dgst -sha256 -sign "$2" -out "$work/sig" "$work/part"
    { cat "$work/part"; printf 'signature=%s\n' "$(base64 -w0 "$work/sig")"; } \
        >"$here/release-1.$1.statement"
}

statement genuine "$key" 6072 1.0.9.0 0 "$size" "$digest"
statement policy-2 "$key" 6072 1.0.9.0 2 "$size" "$digest"
statement older "$key" 6072 1.0.7.0 0 "$size" "$digest"
statement other-platform "$key" 6073 1.0.9.0 0 "$size" "$digest"
statement wrong-size "$key" 6072 1.0.9.0 0 $((size - 1)) "$digest"
statement wrong-digest "$key" 6072 1.0.9.0 0 "$size" "$zeros"
statement other-key "$work/other.pem" 6072 1.0.9.0 0 "$size" "$digest"
