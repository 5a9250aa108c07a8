# shellcheck shell=bash
# Sourced by scripts/demo.sh and scripts/release.sh: their one line per step.

# run_step PROGRAM LOG TEXT COMMAND...: "PROGRAM: TEXT... " then "done", or
# "failed" and COMMAND's output (kept in LOG) on stderr, returning COMMAND's
# status.
run_step() {
    local program=$1 log=$2 text=$3 status=0
    shift 3
    printf '%s: %s... ' "$program" "$text"
    "$@" >"$log" 2>&1 </dev/null || status=$?
    if [ $status -ne 0 ]; then
        echo "failed"
        cat "$log" >&2
        return $status
    fi
    echo "done"
}
