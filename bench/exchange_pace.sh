#!/bin/sh
# Exchanges per second, one parameter due on every row, for each way the ECU
# and the driver answer (bench/scenarios), as docs/performance.md reports
# them:
#   bench/exchange_pace.sh [BUILD_DIR] [SECONDS] [PROGRAM]
# PROGRAM (default BUILD_DIR/kestrune) lets an older build's logger run
# against the same virtual ECU.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build/linux}" && pwd)
seconds=${2:-10}
program=${3:-$build/kestrune}
driver="$build/kestrune_whole_program"
for file in "$driver" "$program" "$build/libvecu.so"; do
    [ -e "$file" ] || { echo "Error: $file not built" >&2; exit 1; }
done
for scenario in conforming latency_99ms late_150ms late_150ms_early latency_250ms latency_400ms \
    latency_900ms jitter_400ms pending_1500ms never_answers cable_pulled writes_fail; do
    pace=$("$driver" --program "$program" --library "$build/libvecu.so" --seconds "$seconds" \
        --parameters 1 --scenario "$here/scenarios/$scenario.txt" | sed -n 's/^exchanges_per_s //p')
    echo "$scenario $pace"
done
