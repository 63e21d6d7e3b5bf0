#!/usr/bin/env bash
# Counts what a test run did, from what it left in the build folders: every GoogleTest case (the
# results file each program writes to gtest-results/), every check of the end-to-end scripts
# (the lines `pass` and `skip_rest` of tests/e2e/lib.sh append to e2e-checks.txt) and every
# other ctest entry (ctest-results.xml, ctest's JUnit report). Lists skipped and failed tests by
# name, holds each skip to tests/allowed-skips.txt, and ends with one line of totals.
#
#   test-summary.sh LABEL BUILD_DIR [LABEL BUILD_DIR ...]     LABEL: linux or windows
#
# Exits 1 when a test failed, when a skip is not allowed where it happened, or when a build ran
# nothing at all.
set -euo pipefail
cd "$(dirname "$0")/.."

allowed_file=tests/allowed-skips.txt

# True when CONDITION of the allowed-skip list holds on this machine for build LABEL.
condition_holds() {
    local condition=$1 label=$2
    case "$condition" in
        no-mount-namespace) ! unshare -m true 2>/dev/null ;;
        # /proc/net/dev lists the interfaces of the reader's own network namespace.
        loopback-only) [[ $(awk 'NR > 2 { print $1 }' /proc/net/dev) == lo: ]] ;;
        no-linux-build) [[ $label == windows && ! -x build/linux/demo-platform ]] ;;
        # A case of a contract suite that does not apply to the fake backend.
        fake-backend) true ;;
        *)
            echo "test-summary: unknown condition '$condition' in $allowed_file" >&2
            return 1
            ;;
    esac
}

trim() { sed 's/^ *//; s/ *$//' <<<"$1"; }

# Prints "CONDITION<TAB>REASON" of the first entry of the list that names the test, if any.
allowed_entry() {
    local label=$1 test=$2 build pattern condition reason
    while IFS='|' read -r build pattern condition reason; do
        build=$(trim "$build")
        [[ -z "$build" || "$build" == \#* ]] && continue
        pattern=$(trim "$pattern")
        [[ "$build" == "$label" || "$build" == all ]] || continue
        # shellcheck disable=SC2053 # the pattern is a glob
        if [[ "$test" == $pattern ]]; then
            printf '%s\t%s\n' "$(trim "$condition")" "$(trim "$reason")"
            return 0
        fi
    done <"$allowed_file"
    return 1
}

# Outcomes of one build, a line each: KIND<TAB>OUTCOME<TAB>NAME<TAB>DETAIL, where KIND is case or
# check and OUTCOME passed, failed or skipped.
outcomes() {
    local build=$1 results="$1/gtest-results" junit="$1/ctest-results.xml" checks="$1/e2e-checks.txt"
    local -A has_results=()
    local file entry
    shopt -s nullglob
    for file in "$results"/*.xml; do
        entry=$(basename "$file" .xml)
        has_results[$entry]=1
        # GoogleTest's XML: one <testcase .../> or <testcase ...> ... </testcase> per case, with
        # result="skipped" (and a <skipped message=...> child) or <failure> children.
        awk -v entry="$entry" '
            function attr(line, key,   m) {
                if (match(line, " " key "=\"[^\"]*\"")) {
                    m = substr(line, RSTART + length(key) + 3, RLENGTH - length(key) - 4)
                    return m
                }
                return ""
            }
            function text(s) {
                sub(/^[^&]*:[0-9]+&#x0A;/, "", s)
                gsub(/&#x0A;/, " ", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
                gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&amp;/, "\\&", s)
                return s
            }
            function flush() {
                if (name == "") return
                if (failed) outcome = "failed"
                else if (skipped || status == "notrun") outcome = "skipped"
                else outcome = "passed"
                if (outcome == "skipped" && why == "") why = (status == "notrun" ? "disabled" : "no reason given")
                printf "case\t%s\t%s/%s.%s\t%s\n", outcome, entry, suite, name, why
                name = ""
            }
            /^ *<testcase / {
                flush()
                name = attr($0, "name"); suite = attr($0, "classname"); status = attr($0, "status")
                skipped = (attr($0, "result") == "skipped"); failed = 0; why = ""
                next
            }
            name != "" && /^ *<failure / { failed = 1 }
            name != "" && /^ *<skipped / { why = text(attr($0, "message")) }
            /^ *<\/testsuite>/ { flush() }
            END { flush() }
        ' "$file"
    done
    shopt -u nullglob
    if [[ -f "$checks" ]]; then
        awk -F'\t' '{ printf "check\t%s\t%s/%s\t%s\n", $1, $2, $3, $4 }' "$checks"
    fi
    # ctest's own verdicts: an entry that failed without a failed case of its own (a crash, a
    # leak report at exit, a script's check) is one failed test, and so is a GoogleTest entry
    # (gtest-entries.txt, written by CMake) without a results file; a script entry that recorded
    # no check stands for one check itself.
    [[ -f "$junit" ]] || return 0
    local name status
    while IFS=$'\t' read -r name status; do
        if [[ -n "${has_results[$name]:-}" ]]; then
            if [[ $status == fail ]] &&
                ! grep -q '^ *<failure ' "$results/$name.xml"; then
                printf 'case\tfailed\t%s\tthe program failed outside its cases (see its output)\n' "$name"
            fi
            continue
        fi
        if grep -qxF "$name" "$build/gtest-entries.txt" 2>/dev/null; then
            case "$status" in
                fail) printf 'case\tfailed\t%s\tno results file: the program did not run to its end\n' "$name" ;;
                *) printf 'case\tfailed\t%s\tno results file although ctest ran it\n' "$name" ;;
            esac
            continue
        fi
        local recorded=0
        [[ -f "$checks" ]] && recorded=$(awk -F'\t' -v e="$name" '$2 == e' "$checks" | wc -l)
        case "$status" in
            fail) printf 'check\tfailed\t%s\tits FAIL line is above\n' "$name" ;;
            notrun)
                grep -qP "^skipped\t\Q$name\E\t" "$checks" 2>/dev/null ||
                    printf 'check\tskipped\t%s\tskipped without a reason\n' "$name"
                ;;
            *) ((recorded > 0)) || printf 'check\tpassed\t%s\t\n' "$name" ;;
        esac
    done < <(awk '
        /<testcase / {
            match($0, /name="[^"]*"/); n = substr($0, RSTART + 6, RLENGTH - 7)
            match($0, /status="[^"]*"/); s = substr($0, RSTART + 8, RLENGTH - 9)
            print n "\t" s
        }' "$junit")
}

declare -A title=([linux]=Linux [windows]="Windows under Wine")
total_passed=0 total_failed=0 total_skipped=0 bad=0
per_build=()
skipped_lines=() failed_lines=()
while (($# >= 2)); do
    label=$1 build=$2
    shift 2
    mapfile -t lines < <(outcomes "$build")
    cases=0 checks=0
    for line in "${lines[@]}"; do
        IFS=$'\t' read -r kind outcome name detail <<<"$line"
        if [[ $kind == case ]]; then ((cases += 1)); else ((checks += 1)); fi
        case "$outcome" in
            passed) ((total_passed += 1)) ;;
            failed)
                ((total_failed += 1))
                failed_lines+=("  $label $name: $detail")
                ;;
            skipped)
                ((total_skipped += 1))
                verdict="NOT ALLOWED (not in $allowed_file)"
                if entry=$(allowed_entry "$label" "$name"); then
                    condition=${entry%%$'\t'*}
                    if condition_holds "$condition" "$label"; then
                        verdict="allowed: $condition"
                    else
                        verdict="NOT ALLOWED here (allowed only where $condition holds)"
                    fi
                fi
                [[ $verdict == allowed* ]] || bad=1
                skipped_lines+=("  $label $name: $detail [$verdict]")
                ;;
        esac
    done
    if ((cases + checks == 0)); then
        failed_lines+=("  $label: nothing ran")
        bad=1
    fi
    per_build+=("${title[$label]:-$label}: $cases cases, $checks checks")
done

if ((${#failed_lines[@]})); then
    echo "== Failed (${#failed_lines[@]})"
    printf '%s\n' "${failed_lines[@]}"
fi
echo "== Skipped (${#skipped_lines[@]})"
if ((${#skipped_lines[@]})); then
    printf '%s\n' "${skipped_lines[@]}"
fi
joined=$(printf '%s; ' "${per_build[@]}")
echo "tests: $total_passed passed, $total_failed failed, $total_skipped skipped (${joined%; })"
((total_failed == 0 && bad == 0))
