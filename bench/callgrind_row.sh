#!/bin/sh
# Instructions per row under callgrind: the sampling loop against the instant
# interface, run for two row counts; the difference divided by the extra rows
# is the cost of a row alone, start-up and teardown cancelled out.
#   bench/callgrind_row.sh [BUILD_DIR] [PARAMETERS]
set -eu
build=${1:-build/linux}
parameters=${2:-10}
driver="$build/kestrune_row_driver"
[ -x "$driver" ] || { echo "Error: $driver not built" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "Error: valgrind not installed" >&2; exit 1; }

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

instructions() {
    valgrind --tool=callgrind --callgrind-out-file="$folder/out.$1" "$driver" "$1" "$parameters" \
        2>"$folder/log.$1"
    sed -n 's/^summary: *//p' "$folder/out.$1"
}

few=$(instructions 1000)
many=$(instructions 2000)
echo "parameters $parameters"
echo "instructions_per_row $(( (many - few) / 1000 ))"
if [ "$parameters" -gt 0 ]; then
    echo "instructions_per_parameter $(( (many - few) / 1000 / parameters ))"
fi
