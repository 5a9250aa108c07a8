#!/bin/sh
# kestrune-report --live's cost, as docs/performance.md reports it:
#   bench/live_view.sh [BUILD_DIR] [SECONDS] [HOURS]
# 1. car pace: 100 rows a second of 13 columns, appended in blocks of 25
#    rows every 250 ms as the logger hands them to the file, for SECONDS
#    (30) with one page reading the events: the view's CPU time over that;
# 2. an 8-hour run (HOURS) fast-forwarded: HOURS * 360,000 rows appended as
#    fast as they can be written, while the page reads; then a page that
#    connects at the end and is given the whole run again. The view's
#    resident memory after each step, and its peak;
# 3. another view, with a page that reads 4 MB a second while an hour of
#    rows (46 MB; with HOURS 0, 1,000 rows) is appended at once: when it has
#    every row, and the view's memory then.
# Everything stays on loopback; every wait is bounded.
set -eu
build=$(cd "${1:-build/linux}" && pwd)
seconds=${2:-30}
hours=${3:-8}
program="$build/kestrune-report"
[ -x "$program" ] || { echo "Error: $program not built" >&2; exit 1; }
command -v curl >/dev/null || { echo "Error: curl is needed" >&2; exit 1; }

scratch=$(mktemp -d)
live=""
trap '[ -n "$live" ] && kill "$live" 2>/dev/null; rm -rf "$scratch"' EXIT
cd "$scratch"

# Rows from FIRST to LAST: 13 columns of hundredths that change every row.
rows() {
    awk -v first="$1" -v last="$2" 'BEGIN {
        for (id = first; id <= last; id++) {
            line = sprintf("%d, %.2f, ", id, id / 100)
            for (c = 0; c < 13; c++) {
                line = line sprintf("%.2f, ", ((id * 37 + c * 1013) % 200000 - 100000) / 100)
            }
            printf "%s\r\n", line
        }
    }'
}

header="LogID,ET,"
for c in 0 1 2 3 4 5 6 7 8 9 10 11 12; do header="${header}Column$c,"; done
printf '%s\r\n' "$header" >log.csv

"$program" --live --no-browser >live.txt 2>&1 &
live=$!
tries=0
until grep -q 'Press Ctrl+C' live.txt; do
    tries=$((tries + 1))
    [ $tries -lt 100 ] || { echo "Error: no address from the live view" >&2; exit 1; }
    sleep 0.1
done
url=$(grep -o 'http://[^ ]*/' live.txt | head -n 1)
curl -sN --max-time $((seconds + 3600)) "${url}events" >page.txt &
page=$!

ticks=$(getconf CLK_TCK)
cpu() { awk '{ print $14 + $15 }' "/proc/$live/stat"; }
rss() { awk '/^VmRSS/ { print $2 " kB" }' "/proc/$live/status"; }
peak() { awk '/^VmHWM/ { print $2 " kB" }' "/proc/$live/status"; }

echo "== car pace: 100 rows/s x 13 columns for $seconds s"
sleep 1
before=$(cpu)
id=1
blocks=$((seconds * 4))
block=0
while [ $block -lt $blocks ]; do
    rows $id $((id + 24)) >>log.csv
    id=$((id + 25))
    block=$((block + 1))
    sleep 0.25
done
after=$(cpu)
awk -v t="$((after - before))" -v hz="$ticks" -v s="$seconds" 'BEGIN {
    printf "view CPU: %.2f s over %d s = %.2f %% of a core\n", t / hz, s, 100 * t / hz / s }'
echo "rows written: $((id - 1)); resident: $(rss)"

total=$((hours * 360000))
echo "== $hours hours fast-forwarded: rows $id to $total"
rows $id $total >>log.csv
size=$(stat -c %s log.csv)
# Caught up when the view has read the whole file (its reads of the log are
# all it reads).
tries=0
while [ "$(awk '/^rchar/ { print $2 }' "/proc/$live/io")" -lt "$size" ]; do
    tries=$((tries + 1))
    [ $tries -lt 6000 ] || { echo "Error: the view did not catch up in 10 minutes" >&2; exit 1; }
    sleep 0.1
done
echo "log: $size bytes; resident: $(rss); peak: $(peak)"

echo "== a page that connects now: the whole run again"
started=$(date +%s.%N)
curl -sN --max-time 600 "${url}events" >late.txt &
late=$!
last=-1
while :; do
    sleep 0.5
    now=$(stat -c %s late.txt)
    [ "$now" -ne "$last" ] || break
    last=$now
done
awk -v s="$started" -v e="$(date +%s.%N)" -v b="$last" 'BEGIN {
    printf "replayed %d bytes of events in about %.1f s\n", b, e - s - 0.5 }'
echo "resident: $(rss); peak: $(peak)"
kill "$late" "$page" 2>/dev/null || true

kill -INT "$live"
wait "$live" || true
live=""
tail -n 1 live.txt

echo "== a page that reads at 4 MB/s while an hour of rows arrives at once"
slowRows=360000
[ "$hours" -gt 0 ] || slowRows=1000 # the smoke run: a moment only
printf '%s\r\n' "$header" >slow.csv
"$program" --live slow.csv --no-browser >live.txt 2>&1 &
live=$!
tries=0
until grep -q 'Press Ctrl+C' live.txt; do
    tries=$((tries + 1))
    [ $tries -lt 100 ] || { echo "Error: no address from the live view" >&2; exit 1; }
    sleep 0.1
done
url=$(grep -o 'http://[^ ]*/' live.txt | head -n 1)
curl -sN --limit-rate 4M --max-time 600 "${url}events" >slow.txt &
slow=$!
sleep 0.5
started=$(date +%s.%N)
rows 1 $slowRows >>slow.csv
tries=0
until tail -c 8192 slow.txt | grep -q "\\[$slowRows,"; do
    tries=$((tries + 1))
    [ $tries -lt 6000 ] || { echo "Error: the slow page did not catch up in 10 minutes" >&2; exit 1; }
    sleep 0.1
done
# Rows: each "],[" joins two rows of one batch.
rowsTaken=$(($(grep -o '\],\[' slow.txt | wc -l) + $(grep -c '^event: rows' slow.txt)))
awk -v s="$started" -v e="$(date +%s.%N)" -v r="$rowsTaken" 'BEGIN {
    printf "the slow page had all %d rows after about %.1f s\n", r, e - s }'
echo "resident: $(rss); peak: $(peak)"
kill "$slow" 2>/dev/null || true
kill -INT "$live"
wait "$live" || true
live=""
tail -n 1 live.txt
