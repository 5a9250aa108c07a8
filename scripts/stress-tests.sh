#!/usr/bin/env bash
# Runs the end-to-end tests (Linux and Wine) and the report page's browser
# tests ROUNDS times on a quiet machine, then ROUNDS times on a loaded one,
# and prints "N passed, M failed" for each kind of round with the failing
# tests of each round. A test that fails here now and then fails some
# submission too, and the two kinds of round catch different faults:
#   - quiet: nothing else runs, and the three suites run one after another,
#     each at full parallelism; a test that passes only when the machine is
#     slow (it reads what the program or the page settles a moment later)
#     fails here;
#   - loaded: the three suites at once, each at full parallelism, while
#     stress-ng keeps CPU_WORKERS cores busy; a test that passes only when the
#     machine is fast fails here.
#   scripts/stress-tests.sh [ROUNDS [CPU_WORKERS]]   (default 20 of each, half the cores)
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

load=
stop_load() {
    if [ -n "$load" ]; then
        kill "$load" 2>/dev/null || true
        wait "$load" 2>/dev/null || true
        load=
    fi
}
trap stop_load EXIT

# The suites of a round, by name: what ctest runs for each.
suites=(linux wine browser)
run_suite() {
    case $1 in
    linux) ctest --preset linux -L e2e -j "$cores" ;;
    wine) ctest --preset wine -j "$cores" ;;
    browser) ctest --preset linux -L browser -j "$cores" ;;
    esac
}

# The failing tests of a round, from ctest's list near the end of each
# suite's output, up to the blank line after it: "  321 - wine.Suite.Name
# (Failed)" (the list of tests that did not run is another one).
failed_tests() {
    local prefix=$1 log
    for log in "$prefix"-*.log; do
        sed -n '/^The following tests FAILED:/,/^$/ s/^[[:space:]]*[0-9]* - \(.*\)$/\1/p' "$log"
    done
}

# round KIND NUMBER: runs the suites of one round; its status says whether
# all of them passed.
round() {
    local kind=$1 number=$2 prefix ok=1 suite
    prefix=$logs/$kind-$number
    if [ "$kind" = quiet ]; then
        for suite in "${suites[@]}"; do
            run_suite "$suite" >"$prefix-$suite.log" 2>&1 || ok=0
        done
    else
        local pids=()
        for suite in "${suites[@]}"; do
            run_suite "$suite" >"$prefix-$suite.log" 2>&1 &
            pids+=($!)
        done
        for pid in "${pids[@]}"; do
            wait "$pid" || ok=0
        done
    fi
    [ $ok -eq 1 ]
}

declare -A passed failed
failures=()
for kind in quiet loaded; do
    if [ "$kind" = loaded ]; then
        stress-ng --cpu "$workers" --timeout 0 >/dev/null 2>&1 &
        load=$!
        echo "stress-tests: $rounds loaded rounds at -j$cores, the suites at once," \
            "stress-ng --cpu $workers running"
    else
        echo "stress-tests: $rounds quiet rounds at -j$cores, one suite after another," \
            "nothing else running"
    fi
    passed[$kind]=0
    failed[$kind]=0
    for number in $(seq 1 "$rounds"); do
        if round "$kind" "$number"; then
            passed[$kind]=$((passed[$kind] + 1))
            echo "$kind round $number: passed"
        else
            failed[$kind]=$((failed[$kind] + 1))
            echo "$kind round $number: FAILED"
            while IFS= read -r name; do
                failures+=("$kind round $number: $name")
            done < <(failed_tests "$logs/$kind-$number")
        fi
    done
    stop_load
done

for kind in quiet loaded; do
    echo "$kind rounds: ${passed[$kind]} passed, ${failed[$kind]} failed"
    for failure in "${failures[@]}"; do
        case $failure in
        "$kind "*) echo "  $failure" ;;
        esac
    done
done
[ "${failed[quiet]}" -eq 0 ] && [ "${failed[loaded]}" -eq 0 ]
