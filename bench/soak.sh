#!/usr/bin/env bash
# Soak run: the whole program against the virtual ECU in its return-early
# mode, for a million rows (or ROWS), sampling the process's resident memory
# from the thousandth row to the last. Then checks that log.csv holds exactly
# the rows counted, each complete and in order.
#   bench/soak.sh [BUILD_DIR] [ROWS]
set -euo pipefail
build=$(cd "${1:-build/linux}" && pwd)
rows=${2:-1000000}
work=$(mktemp -d)
trap 'kill -9 "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

"$(dirname "$0")/../scripts/register-library.sh" "$work/home" "$build/libvecu.so"
printf 'Speed:1000:2:x,4,/:1\nCoolant:1002:1:x,40,-:5\n' >"$work/config.txt"
printf 'mem 1000 2 triangle 0 65535 10000\nmem 1002 1 ramp 0 255 60000\nlatency 0\nearly on\n' \
    >"$work/vecu.txt"

rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"; }
echoed() { tail -n 1 "$work/stdout" | cut -d, -f1; }

cd "$work"
start=$(date +%s.%N)
HOME="$work/home" "$build/kestrune" >"$work/stdout" 2>&1 &
pid=$!

first_rss=""
max_rss=0
samples=0
while :; do
    # Quick polls until the first sample, so it is taken near row 1000.
    if [ -z "$first_rss" ]; then sleep 0.001; else sleep 0.2; fi
    kill -0 "$pid" 2>/dev/null || { echo "soak: the program ended early" >&2; exit 1; }
    last=$(echoed)
    case "$last" in '' | *[!0-9]*) continue ;; esac
    now_rss=$(rss)
    if [ -z "$first_rss" ] && [ "$last" -ge 1000 ]; then
        first_rss=$now_rss
        first_row=$last
    fi
    if [ -n "$first_rss" ]; then
        samples=$((samples + 1))
        [ "$now_rss" -gt "$max_rss" ] && max_rss=$now_rss
    fi
    [ "$last" -ge "$rows" ] && break
done
last_rss=$(rss)
kill -INT "$pid"
status=0
wait "$pid" || status=$?
end=$(date +%s.%N)

logged=$(($(wc -l <log.csv) - 1))
bad=$(awk -v RS='\r\n' 'NR > 1 && $0 != "" && ($1 != (NR - 1) "," || NF != 4) { n++ } END { print n + 0 }' log.csv)
tail_ok=$(tail -c 2 log.csv | od -An -c | tr -d ' ')
last_id=$(tail -n 1 log.csv | cut -d, -f1)

echo "rows logged:            $logged (last LogID $last_id)"
echo "status after Ctrl+C:    $status"
echo "seconds:                $(echo "$end - $start" | bc)"
echo "VmRSS at row $first_row:    ${first_rss} kB"
echo "VmRSS at the end:       ${last_rss} kB (largest of $samples samples: ${max_rss} kB)"
echo "malformed rows:         $bad"

[ "$status" -eq 0 ] && [ "$logged" -eq "$last_id" ] && [ "$bad" -eq 0 ] && [ "$tail_ok" = '\r\n' ] &&
    [ "$logged" -ge "$rows" ] && [ "$last_rss" -le $((first_rss + 64)) ] || {
    echo "soak: FAILED" >&2
    exit 1
}
echo "soak: passed"
