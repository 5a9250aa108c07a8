#!/usr/bin/env bash
# Runs the end-to-end tests, Linux and Wine, ROUNDS times in a row at full
# parallelism while stress-ng keeps CPU_WORKERS cores busy, and prints
# "N passed, M failed" with the failing tests of each round. A test that
# fails here now and then fails some submission too.
#   scripts/stress-tests.sh [ROUNDS [CPU_WORKERS]]   (default 20, half the cores)
# Each round's output is kept in build/stress/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
rounds=${1:-20}
cores=$(nproc)
workers=${2:-$(((cores + 1) / 2))}
for number in "$rounds" "$workers"; do
    case $number in
    '' | *[!0-9]*)
        echo "usage: $0 [ROUNDS [CPU_WORKERS]]" >&2
        exit 2
        ;;
    esac
done

cmake --preset linux >/dev/null
cmake --build --preset linux
logs=$root/build/stress
rm -rf "$logs"
mkdir -p "$logs"

stress-ng --cpu "$workers" --timeout 0 >/dev/null 2>&1 &
load=$!
trap 'kill "$load" 2>/dev/null || true; wait "$load" 2>/dev/null || true' EXIT
echo "stress-tests: $rounds rounds at -j$cores, stress-ng --cpu $workers running"

passed=0
failed=0
failures=()
for round in $(seq 1 "$rounds"); do
    # Both suites at once, each at full parallelism: the Wine tests then meet
    # the load of the Linux ones as well.
    ctest --preset linux -L e2e -j "$cores" >"$logs/round-$round-linux.log" 2>&1 &
    linux=$!
    ctest --preset wine -j "$cores" >"$logs/round-$round-wine.log" 2>&1 &
    wine=$!
    ok=1
    wait "$linux" || ok=0
    wait "$wine" || ok=0
    if [ $ok -eq 1 ]; then
        passed=$((passed + 1))
        echo "round $round: passed"
    else
        failed=$((failed + 1))
        echo "round $round: FAILED"
        # ctest's list at the end of its output: "  321 - wine.Suite.Name (Failed)"
        while IFS= read -r name; do
            failures+=("round $round: $name")
        done < <(cat "$logs/round-$round-linux.log" "$logs/round-$round-wine.log" |
            sed -n '/^The following tests FAILED:/,$ s/^[[:space:]]*[0-9]* - \(.*\)$/\1/p')
    fi
done

echo "$passed passed, $failed failed"
for failure in "${failures[@]}"; do
    echo "  $failure"
done
[ "$failed" -eq 0 ]
