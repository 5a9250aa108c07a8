#!/bin/sh
# The whole program against the virtual ECU, as docs/performance.md reports it:
#   bench/whole_program.sh [BUILD_DIR] [SECONDS]
# 1. return-early reads, no latency, 1, 10 and 100 parameters: exchanges per
#    second and CPU seconds per thousand exchanges;
# 2. conforming 100 ms reads, 1 parameter: the CPU used while the interface
#    waits;
# 3. start to the log header (written just before the first request), five
#    runs each of 10 and of 1,000 parameters;
# 4. heap allocations under memcheck for a short and a longer run: the same
#    count means none per row (skipped without valgrind).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build/linux}" && pwd)
seconds=${2:-5}
driver="$build/kestrune_whole_program"
for file in "$driver" "$build/kestrune" "$build/libvecu.so"; do
    [ -e "$file" ] || { echo "Error: $file not built" >&2; exit 1; }
done

run() {
    "$driver" --program "$build/kestrune" --library "$build/libvecu.so" "$@"
}

for parameters in 1 10 100; do
    echo "== return-early reads, no latency, $parameters parameters, $seconds s"
    run --seconds "$seconds" --parameters "$parameters" --scenario "$here/scenarios/return_early.txt"
done
echo "== conforming 100 ms reads, 1 parameter, $seconds s"
run --seconds "$seconds" --parameters 1 --scenario "$here/scenarios/conforming.txt"
for parameters in 10 1000; do
    echo "== start to the log header, $parameters parameters, five runs"
    for attempt in 1 2 3 4 5; do
        run --seconds 0.2 --parameters "$parameters" \
            --scenario "$here/scenarios/return_early.txt" | grep '^start_to_header'
    done
done
if command -v valgrind >/dev/null; then
    echo "== heap allocations under memcheck, 10 parameters, 2 s and 6 s"
    for length in 2 6; do
        run --seconds "$length" --parameters 10 --scenario "$here/scenarios/return_early.txt" \
            --memcheck | grep -E '^(rows|heap_allocations)'
    done
fi
