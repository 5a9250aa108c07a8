#!/bin/sh
# Starts or stops the wineserver of a WINEPREFIX made by make-prefix.sh.
# Usage: server.sh PREFIX start|stop
#
# start: a persistent wineserver with Wine's services already running, so
#   that each later run of the program starts in well under a second, and
#   the services do not inherit (and hold open) the pipes of the first run.
# stop: ends the wineserver and every Windows process of the prefix.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
kestrune_wine_env "${1:-}" || exit 2

case "${2:-}" in
start)
    if [ ! -f "$WINEPREFIX/.kestrune-prefix-ready" ]; then
        echo "server: $WINEPREFIX is not made; run make-prefix.sh first" >&2
        exit 1
    fi
    # Fails when a wineserver already runs for the prefix: that one serves.
    wineserver -p </dev/null >/dev/null 2>&1 || true
    wine cmd /c exit </dev/null >/dev/null 2>&1
    ;;
stop)
    wineserver -k >/dev/null 2>&1 || true
    ;;
*)
    echo "usage: server.sh PREFIX start|stop" >&2
    exit 2
    ;;
esac
