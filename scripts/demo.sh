#!/usr/bin/env bash
# Runs the logger against the virtual ECU's demo engine, until Ctrl+C.
# Everything happens in scratch/demo: the working directory with config.txt
# and log.csv, and a home folder whose .passthru registers the virtual ECU,
# so the user's own ~/.passthru is never touched. It first installs what the
# Linux build needs (scripts/install-deps.sh build: sudo apt-get, when a
# package is missing), then builds; one line per step, and the whole output
# of a step that fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
demo="$root/scratch/demo"
mkdir -p "$demo"
output="$root/scratch/demo-step.log"

# shellcheck source=scripts/step.sh
. "$root/scripts/step.sh"
# step TEXT COMMAND...: TEXT on one line, COMMAND's output kept in $output
# and shown only when it fails.
step() {
    run_step demo "$output" "$@" || {
        echo "demo: $1 failed (status $?); its output is above and in $output" >&2
        exit 1
    }
}

# Shown as it runs: sudo may ask for a password, apt-get says what it installs.
echo "demo: checking the Debian packages of the Linux build (scripts/install-deps.sh build)"
scripts/install-deps.sh build
step "configuring build/linux" cmake --preset linux
step "building the logger, the virtual ECU and kestrune-report (a first build takes a minute or two)" \
    cmake --build --preset linux --target kestrune vecu kestrune-report
step "registering the virtual ECU in $demo/home/.passthru" \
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
rm -f "$demo/vecu.txt" # scratch/demo is the project's own: the built-in demo engine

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
