#!/bin/sh
# kestrune-report.exe under Wine as Explorer starts it for a dropped log: the
# log's full Windows path, in a folder whose name has a space and an accent,
# as the only argument, from another working directory. The page must appear
# beside the log; an empty log must be refused with status 1 and no page.
#   wine_dropped_log.sh SOURCE_DIR WIN32_DIR PREFIX
set -eu
source_dir=$1
win32_dir=$2
. "$source_dir/scripts/wine/wine-env.sh"
kestrune_wine_env "$3"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
logs=$(printf '%s' "$scratch/Logs été")
mkdir -p "$logs" "$scratch/elsewhere"
printf 'LogID,ET,Coolant,\r\n1, 0.00, 85.00, \r\n2, 0.50, 86.00, \r\n' >"$logs/log.csv"
: >"$logs/empty.csv"
log=$(winepath -w "$logs/log.csv")
empty=$(winepath -w "$logs/empty.csv")

cd "$scratch/elsewhere"
status=0
wine "$win32_dir/kestrune-report.exe" "$log" >"$scratch/out.txt" 2>&1 || status=$?
cat "$scratch/out.txt"
if [ "$status" -ne 0 ] || [ ! -s "$logs/log.html" ]; then
    echo "FAIL: a dropped log gave status $status and no page beside it" >&2
    exit 1
fi
grep -q '1 run, 2 rows, 1 column' "$scratch/out.txt" || {
    echo "FAIL: no summary" >&2
    exit 1
}
grep -q '"titles":\["Coolant"\]' "$logs/log.html" || {
    echo "FAIL: the page lacks the run" >&2
    exit 1
}

status=0
wine "$win32_dir/kestrune-report.exe" "$empty" >"$scratch/out.txt" 2>&1 || status=$?
cat "$scratch/out.txt"
if [ "$status" -ne 1 ] || [ -e "$logs/empty.html" ] || ! grep -q '^Error: .*empty.csv: the file is empty' "$scratch/out.txt"; then
    echo "FAIL: an empty log gave status $status" >&2
    exit 1
fi
echo "dropped log: page beside it; empty log refused"
