#!/bin/sh
# kestrune-report.exe under Wine as Explorer starts it for a dropped log: the
# log's full Windows path, in a folder whose name has a space and an accent,
# as the only argument, from another working directory. The page must appear
# beside the log; an empty log must be refused with status 1 and no page.
# Then what Windows spells in its own ways: the log again as "\\?\" path is
# refused as the page, a page in folders not yet there makes them, a log
# named as a temporary page would be is kept,
# Ctrl+C leaves no temporary page, and the paths printed come in the
# console's encoding (the program's code page's bytes, UTF-8, when
# redirected; wide text shown as such on a console).
#   wine_dropped_log.sh SOURCE_DIR WIN32_DIR PREFIX
set -eu
# Wine's code page follows the locale: Windows-1252 for this one.
export LC_ALL=C.UTF-8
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
cp "$scratch/out.txt" "$scratch/dropped.txt"
grep -q '"titles":\["Coolant"\]' "$logs/log.html" || {
    echo "FAIL: the page lacks the run" >&2
    exit 1
}

status=0
wine "$win32_dir/kestrune-report.exe" "$empty" >"$scratch/out.txt" 2>&1 || status=$?
cat "$scratch/out.txt"
if [ "$status" -ne 1 ] || [ -e "$logs/empty.html" ] || ! LC_ALL=C grep -q '^Error: .*empty.csv: the file is empty' "$scratch/out.txt"; then
    echo "FAIL: an empty log gave status $status" >&2
    exit 1
fi

# Redirected, the path is in the program's code page, which its manifest
# makes UTF-8 (the locale's would be Windows-1252: "été" as two bytes E9).
e9=$(printf '\351')
if LC_ALL=C grep -q "^Wrote .*Logs ${e9}t${e9}.log.html" "$scratch/dropped.txt" ||
    ! grep -q "^Wrote .*Logs été.log.html" "$scratch/dropped.txt"; then
    echo "FAIL: the path is not in the code page's bytes" >&2
    exit 1
fi

# The log again, by its "\\?\" name, is no page to write.
cp "$logs/log.csv" "$scratch/before.csv"
status=0
wine "$win32_dir/kestrune-report.exe" "$log" -o "\\\\?\\$log" >"$scratch/out.txt" 2>&1 || status=$?
cat "$scratch/out.txt"
if [ "$status" -ne 1 ] || ! cmp -s "$logs/log.csv" "$scratch/before.csv" ||
    ! LC_ALL=C grep -q 'is the log itself; give another page name' "$scratch/out.txt"; then
    echo "FAIL: the log by its \\\\?\\ name as the page gave status $status" >&2
    exit 1
fi

# A log named as the temporary page once was: kept, the page written.
cp "$logs/log.csv" "$logs/p.html.part"
status=0
wine "$win32_dir/kestrune-report.exe" "$(winepath -w "$logs/p.html.part")" -o "$(winepath -w "$logs/p.html")" >"$scratch/out.txt" 2>&1 || status=$?
if [ "$status" -ne 0 ] || ! cmp -s "$logs/p.html.part" "$scratch/before.csv" || [ ! -s "$logs/p.html" ]; then
    cat "$scratch/out.txt"
    echo "FAIL: a log named p.html.part gave status $status" >&2
    exit 1
fi
if ls "$logs" | grep -q '\.part$' && [ "$(ls "$logs" | grep -c '\.part$')" -ne 1 ]; then
    echo "FAIL: a temporary page was left behind" >&2
    exit 1
fi

# A page named in folders that are not there, as the guide's example: they
# are made and the page written; a refused log leaves none of them behind.
windows_scratch=$(winepath -w "$scratch")
for pair in "$windows_scratch\\My Runs\\été\\friday.html|My Runs/été/friday.html" \
    "\\\\?\\$windows_scratch\\My Runs\\été\\friday.html|My Runs/été/friday.html" \
    "$windows_scratch\\Other/runs\\\\saturday.html|Other/runs/saturday.html"; do
    spelling=${pair%|*}
    status=0
    wine "$win32_dir/kestrune-report.exe" "$log" -o "$spelling" >"$scratch/out.txt" 2>&1 || status=$?
    if [ "$status" -ne 0 ] || [ ! -s "$scratch/${pair#*|}" ]; then
        cat "$scratch/out.txt"
        echo "FAIL: a page in new folders ($spelling) gave status $status and no page" >&2
        exit 1
    fi
    rm -rf "$scratch/My Runs" "$scratch/Other"
done
mkdir "$scratch/My Runs"
status=0
wine "$win32_dir/kestrune-report.exe" "$empty" -o "$(winepath -w "$scratch")\\My Runs\\new\\empty.html" >"$scratch/out.txt" 2>&1 || status=$?
if [ "$status" -ne 1 ] || [ -e "$scratch/My Runs/new" ]; then
    cat "$scratch/out.txt"
    echo "FAIL: a refused log gave status $status, or left its page's folder behind" >&2
    exit 1
fi

# Ctrl+C (Wine's console takes SIGINT as one) in the middle of a long log:
# 8 GiB of NUL bytes that take no room. The temporary page goes with it.
printf 'LogID,ET,A,\r\n1, 0.00, 1.00, \r\n' >"$logs/long.csv"
truncate -s 8G "$logs/long.csv"
wine "$win32_dir/kestrune-report.exe" "$(winepath -w "$logs/long.csv")" >"$scratch/out.txt" 2>&1 &
program=$!
waited=0
until ls "$logs" | grep -q '^long\.html\..*\.part$'; do
    if [ "$waited" -ge 200 ]; then
        echo "FAIL: no temporary page in 20 s" >&2
        exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
done
kill -INT "$program"
status=0
wait "$program" || status=$?
if [ "$status" -eq 0 ] || ls "$logs" | grep -q '^long\.html'; then
    cat "$scratch/out.txt"
    ls "$logs"
    echo "FAIL: Ctrl+C gave status $status, or left a page behind" >&2
    exit 1
fi
rm "$logs/long.csv"

# On a console (a terminal here), the path is shown as the characters it is.
if command -v script >/dev/null 2>&1; then
    script -qec "wine '$win32_dir/kestrune-report.exe' '$log'" /dev/null >"$scratch/tty.txt" 2>&1 || true
    if ! grep -q "Wrote .*Logs été.log.html" "$scratch/tty.txt"; then
        cat "$scratch/tty.txt"
        echo "FAIL: the console does not show the path as written" >&2
        exit 1
    fi
fi
echo "dropped log: page beside it; empty log refused; the log by another name kept; a page's missing folders made; Ctrl+C leaves nothing; paths as the console shows them"
