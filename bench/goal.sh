# shellcheck shell=bash
# Goal lines of the benchmark scripts, as the programs print them (see Goal.h):
#
#   goal NAME: FIGURE (goal <= LIMIT) met
#   goal NAME: FIGURE (goal >= LIMIT) missed
#
# A script sources this file, takes its own arguments through `goal_arguments "$@"` and
# `set -- "${goal_args[@]}"` (which removes --check and exports bench_goal_check=1 for the part
# of the script that runs under its own X server), calls `goal` once for every goal, and ends
# with `goal_exit`: status 1 when --check was given and a goal was missed, 0 otherwise. The
# environment variable BENCH_GOAL_<NAME> (NAME in upper case) replaces a goal's limit, and the
# line names the variable; the figures are never touched.

goal_missed=0

goal_arguments() {
    local argument
    goal_args=()
    for argument in "$@"; do
        if [[ "$argument" == --check ]]; then
            export bench_goal_check=1
        else
            goal_args+=("$argument")
        fi
    done
}

# goal NAME FIGURE OP LIMIT [UNIT]: OP is <= or >=; FIGURE and LIMIT are printed as given,
# UNIT follows both ("x", " MiB", " %"). An empty or non-numeric FIGURE is "not measured", a
# miss.
goal() {
    local name=$1 figure=$2 op=$3 limit=$4 unit=${5:-} variable source="" met
    variable="BENCH_GOAL_${name^^}"
    if [[ -n "${!variable:-}" ]]; then
        limit=${!variable}
        source=", from $variable"
    fi
    met=$(awk -v f="$figure" -v o="$op" -v l="$limit" 'BEGIN {
        if (f !~ /^[-+]?[0-9.]+([eE][-+]?[0-9]+)?$/) print "missed"
        else if (o == "<=") print (f + 0 <= l + 0 ? "met" : "missed")
        else print (f + 0 >= l + 0 ? "met" : "missed")
    }')
    if [[ "$figure" =~ ^[-+]?[0-9.]+([eE][-+]?[0-9]+)?$ ]]; then
        figure="$figure$unit"
    else
        figure="not measured"
    fi
    echo "goal $name: $figure (goal $op $limit$unit$source) $met"
    [[ "$met" == met ]] || goal_missed=$((goal_missed + 1))
}

# calc FORMAT EXPRESSION: an awk expression of numbers, printed with printf's FORMAT.
calc() { awk -v format="$1" "BEGIN { printf format, $2 }"; }

goal_exit() {
    if [[ -n "${bench_goal_check:-}" ]] && ((goal_missed > 0)); then
        exit 1
    fi
    exit 0
}
