#!/usr/bin/env bash
# Holds the sources to the layers written in src/layers.txt: a folder includes only the folders
# it lists, the listed arrows form no loop, and a window's header is included by its own source
# and the launcher only. Prints every offending include and fails. The tree is the
# repository's, or the one named by the first argument.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
rules="$root/src/layers.txt"

declare -A allowed=()
windows=()
while IFS= read -r line; do
    line="${line%%#*}"
    [[ "$line" =~ ^[[:space:]]*$ ]] && continue
    key="${line%%:*}"
    value="${line#*:}"
    if [[ "$key" == window ]]; then
        read -r -a windows <<<"$value"
    else
        allowed["$key"]=" $(echo $value) "
    fi
done <"$rules"

# The folder arrows form no loop (tsort reports one).
arrows() {
    for key in "${!allowed[@]}"; do
        [[ "$key" == *.cpp ]] && continue
        for to in ${allowed[$key]}; do echo "$key $to"; done
        echo "$key $key"
    done
}
if ! loop="$(arrows | tsort 2>&1 >/dev/null)" || [[ -n "$loop" ]]; then
    echo "$loop"
    echo "src/layers.txt: the allowed arrows form a loop"
    exit 1
fi

status=0
cd "$root/src"
while IFS= read -r file; do
    # The rule of the file itself, else of its folder.
    folder="$(dirname "$file")"
    rule="${allowed[$file]:-${allowed[$folder]:-}}"
    if [[ -z "${allowed[$file]+x}" && -z "${allowed[$folder]+x}" ]]; then
        echo "src/$file: its folder has no entry in src/layers.txt"
        status=1
        continue
    fi
    while IFS= read -r included; do
        target="$(dirname "$included")"
        if [[ "$target" != "$folder" && "$rule" != *" $target "* ]]; then
            echo "src/$file: includes $included ($folder may not include $target)"
            status=1
        fi
        for window in "${windows[@]}"; do
            if [[ "$included" == "$window" && "$folder" != launcher &&
                "$file" != "${window%.h}.cpp" ]]; then
                echo "src/$file: includes the window header $included"
                status=1
            fi
        done
    done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+\/[^"]+)".*/\1/p' "$file")
done < <(find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||' | sort)
exit $status
