#!/usr/bin/env bash
# Runs the logger against the virtual ECU's demo engine, until Ctrl+C.
# Everything happens in scratch/demo: the working directory with config.txt
# and log.csv, and a home folder whose .passthru registers the virtual ECU,
# so the user's own ~/.passthru is never touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh build # the Linux build alone: no Wine, no fuzzers
cmake --preset linux >/dev/null
cmake --build --preset linux --target kestrune vecu kestrune-report >/dev/null

demo="$root/scratch/demo"
scripts/register-library.sh "$demo/home" "$root/build/linux/libvecu.so"

# An edited config.txt is kept from one demo to the next.
if [ ! -e "$demo/config.txt" ]; then
    cat >"$demo/config.txt" <<'CONFIG'
# The virtual ECU's demo engine: name:address:size:expression:rate
Coolant:1A0:1:x,40,-:5
EngineSpeed:1A2:2:x,4,/:1
Throttle:1A4:1:100,x,*,255,/:1
Boost:1A6:2:x,1013,-,10,/:1
CONFIG
fi
rm -f "$demo/vecu.txt" # no scenario file: the built-in demo engine

echo "Logging the virtual ECU's demo engine with $demo/config.txt."
echo "Press Ctrl+C to stop."
status=0
(cd "$demo" && HOME="$demo/home" exec "$root/build/linux/kestrune") || status=$?
echo
echo "The log is $demo/log.csv"
# The page of charts for the whole log, every run of the demo so far.
if [ -s "$demo/log.csv" ]; then
    if "$root/build/linux/kestrune-report" "$demo/log.csv" -o "$demo/log.html" >/dev/null; then
        echo "The page of charts is $demo/log.html (open it in a browser)"
    else
        status=1
    fi
fi
exit "$status"
