#!/usr/bin/env bash
# scripts/demo.sh [--no-browser]
# Runs the logger against the virtual ECU's demo engine, until Ctrl+C, with
# the live page of the run (kestrune-report --live) open beside it in the
# default browser (with --no-browser, or with no display, only its address).
# Everything happens in scratch/demo: the working directory with config.txt
# and log.csv, and a home folder whose .passthru registers the virtual ECU,
# so the user's own ~/.passthru is never touched. It first installs what the
# Linux build needs (scripts/install-deps.sh build: sudo apt-get, when a
# package is missing), then builds; one line per step, and the whole output
# of a step that fails.
set -euo pipefail
browser=1
case "${1:-}" in
"") ;;
--no-browser) browser=0 ;;
*)
    echo "usage: scripts/demo.sh [--no-browser]" >&2
    exit 1
    ;;
esac
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    browser=0
fi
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

# The live page: kestrune-report --live follows log.csv from the next header
# on, started before the logger (it waits for the run) and ended after it.
live_output="$root/scratch/demo-live.log"
live_options=(--live log.csv --fresh)
if [ "$browser" = 0 ]; then
    live_options+=(--no-browser)
fi
(cd "$demo" && exec "$root/build/linux/kestrune-report" "${live_options[@]}") \
    </dev/null >"$live_output" 2>&1 &
live_pid=$!
for _ in $(seq 100); do
    if grep -q 'http://' "$live_output" || ! kill -0 "$live_pid" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
address=$(grep -o 'http://[^ ]*' "$live_output" | head -n 1 || true)
if [ -n "$address" ]; then
    echo "The live page of the run: $address"
else
    echo "demo: the live page did not start; its output is in $live_output" >&2
fi

echo "Logging the virtual ECU's demo engine with $demo/config.txt."
echo "Press Ctrl+C to stop."
status=0
(cd "$demo" && HOME="$demo/home" exec "$root/build/linux/kestrune") || status=$?
# The page then says that the view has ended.
kill -TERM "$live_pid" 2>/dev/null || true
wait "$live_pid" 2>/dev/null || true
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
