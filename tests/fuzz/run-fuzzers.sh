#!/usr/bin/env bash
# Builds the libFuzzer targets (preset linux-fuzz), replays every committed
# regression input and seed once, then fuzzes each target for a bounded time
# on a scratch copy of its seeds, so the committed corpus stays as it is.
# Exits non-zero when any target crashes, leaks, hits undefined behaviour,
# times out or runs out of memory.
#
# Usage: tests/fuzz/run-fuzzers.sh [seconds-per-target]   (default 60)
#
# Inputs that fail are kept in build/linux-fuzz/fuzz-findings/<target>/ and
# the full output in build/linux-fuzz/fuzz-logs/. An input worth keeping goes
# to tests/fuzz/regressions/<target>/, where every later run replays it.
set -u

seconds=${1:-60}
case $seconds in
'' | *[!0-9]*)
    echo "usage: $0 [seconds-per-target]" >&2
    exit 2
    ;;
esac

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build/linux-fuzz
targets=(parameter_file postfix_expression read_reply registration log_value log_reader)

cd "$root" || exit 1
mkdir -p "$root/build"
if ! cmake --preset linux-fuzz >"$root/build/linux-fuzz-configure.log" 2>&1; then
    cat "$root/build/linux-fuzz-configure.log" >&2
    exit 1
fi
cmake --build --preset linux-fuzz || exit 1

logs=$build/fuzz-logs
findings=$build/fuzz-findings
mkdir -p "$logs"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# UBSan already aborts (the build sets -fno-sanitize-recover=all); the stack
# makes its report usable. Leak checking is on by default with ASan on Linux.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# 4 KiB is far beyond any real registration or expression, and gives
# config.txt inputs of some thousand lines; larger ones only slow the search.
limits=(-timeout=10 -rss_limit_mb=2048 -detect_leaks=1 -max_len=4096)

passed=0
failed=0

# Prints the end of a failing target's log and counts the failure.
fail() {
    echo "FAIL $1: $2 (log: $3)"
    grep -E 'ERROR|SUMMARY|property broken|runtime error|Test unit written|^ *#[0-9]+ ' "$3" |
        head -n 40
    failed=$((failed + 1))
}

for target in "${targets[@]}"; do
    fuzzer=$build/fuzz_$target
    dictionary=()
    if [ -f "$here/dict/$target.dict" ]; then
        dictionary=(-dict="$here/dict/$target.dict")
    fi

    # Files as arguments: each runs once, and nothing is written anywhere.
    mapfile -t inputs < <(find "$here/corpus/$target" "$here/regressions/$target" \
        -type f 2>/dev/null | sort)
    replayLog=$logs/$target-replay.log
    if [ ${#inputs[@]} -gt 0 ] &&
        ! "$fuzzer" "${limits[@]}" "${inputs[@]}" >"$replayLog" 2>&1; then
        fail "$target" "a committed input fails on replay" "$replayLog"
        continue
    fi

    mkdir -p "$scratch/$target" "$findings/$target"
    if [ -d "$here/corpus/$target" ]; then
        cp "$here/corpus/$target"/* "$scratch/$target"/ 2>/dev/null
    fi
    fuzzLog=$logs/$target.log
    if "$fuzzer" "$scratch/$target" "${dictionary[@]}" "${limits[@]}" \
        -max_total_time="$seconds" -artifact_prefix="$findings/$target/" \
        -print_final_stats=1 >"$fuzzLog" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$fuzzLog")
        coverage=$(grep -oE 'cov: [0-9]+' "$fuzzLog" | tail -n 1)
        echo "ok   $target: ${runs:-?} runs in ${seconds} s, ${coverage:-cov: ?}," \
            "${#inputs[@]} committed inputs replayed"
        passed=$((passed + 1))
    else
        fail "$target" "fuzzing found a failing input in $findings/$target/" "$fuzzLog"
    fi
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
