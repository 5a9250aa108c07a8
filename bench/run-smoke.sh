#!/bin/sh
# CI's check that the benchmarks still build and run: each benchmark once,
# briefly, timing nothing; the row driver; and, when the virtual ECU is built,
# a run of the whole program of about a second; the report's whole-program
# run on a small log, drawn in headless Chromium; the views' filters and
# channels on a larger one, alone and two pages in turn; the live view for
# 2 s (with curl). Ends non-zero on any failure, including a benchmark that
# found a heap call per row or a wrong exchange count.
#   bench/run-smoke.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build/linux}" && pwd)

echo "== kestrune_bench"
"$build/kestrune_bench" --benchmark_min_time=0.01

echo "== kestrune_row_driver"
"$build/kestrune_row_driver" 100 10

if [ -e "$build/libvecu.so" ] && [ -x "$build/kestrune_whole_program" ]; then
    echo "== kestrune_whole_program"
    "$build/kestrune_whole_program" --program "$build/kestrune" --library "$build/libvecu.so" \
        --seconds 1 --parameters 10 --scenario "$here/scenarios/return_early.txt"
else
    echo "== kestrune_whole_program skipped: libvecu.so not built"
fi
if [ -x "$build/kestrune-report" ]; then
    echo "== kestrune-report: a page of 20,000 rows drawn in Chromium"
    node "$here/report_large.cjs" "$build" 20000
    echo "== kestrune-report: the views of 200,000 rows, filters and channels"
    node "$here/views_large.cjs" "$build" 200000
    echo "== kestrune-report: two pages' filters in turn (the build with itself)"
    node "$here/views_ab.cjs" "$build" "$build" 1 200000
    echo "== kestrune-report --live: the live page at car and full pace, 2 s each"
    node "$here/live_page.cjs" "$build" 2 0
fi
if [ -x "$build/kestrune-report" ] && command -v curl >/dev/null; then
    echo "== kestrune-report --live: 2 s at car pace, no fast-forward"
    sh "$here/live_view.sh" "$build" 2 0
else
    echo "== kestrune-report --live skipped: no curl"
fi
echo "bench smoke: passed"
