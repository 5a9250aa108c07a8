#!/bin/sh
# Creates a fresh 32-bit WINEPREFIX for running Kestrune's Windows build, once:
# a prefix that is already complete is kept as it is.
# Usage: make-prefix.sh PREFIX   (a folder inside the build tree, such as
#        build/win32/wineprefix)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
kestrune_wine_env "${1:-}" || exit 2

mkdir -p "$(dirname "$WINEPREFIX")"
ready="$WINEPREFIX/.kestrune-prefix-ready"

# Parallel callers wait for the first one instead of booting the same prefix.
exec 9>"$WINEPREFIX.lock"
flock 9

if [ -f "$ready" ]; then
    exit 0
fi
# A prefix without the mark was cut short; Wine would not repair it.
rm -rf "$WINEPREFIX"

started=$(date +%s)
wineboot -i >/dev/null 2>&1
# The registry reaches the prefix's files when the wineserver ends.
wineserver -w
touch "$ready"
echo "make-prefix: $WINEPREFIX created in $(($(date +%s) - started)) s"
