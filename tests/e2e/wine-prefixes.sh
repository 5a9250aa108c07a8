#!/bin/sh
# The Wine side of the end-to-end tests: the Windows build and three 32-bit
# prefixes, one per registration the tests need, each with its wineserver
# running so that a run starts quickly and no service holds a run's output.
#   registered    vecu.dll registered as the OpenPort 2.0's library
#   unregistered  no J2534 registration at all
#   missing       registered, but the library file does not exist
# Usage: wine-prefixes.sh setup SOURCE_DIR WIN32_DIR PREFIX_ROOT
#        wine-prefixes.sh cleanup SOURCE_DIR WIN32_DIR PREFIX_ROOT
# Fails, saying why, when Wine or the Windows build is missing.
set -eu

if [ $# -ne 4 ]; then
    echo "usage: wine-prefixes.sh setup|cleanup SOURCE_DIR WIN32_DIR PREFIX_ROOT" >&2
    exit 2
fi
action=$1
source_dir=$2
win32_dir=$3
root=$4
scripts="$source_dir/scripts/wine"
prefixes="registered unregistered missing"

# Runs the function $1 for every prefix, with the prefix's name, all at
# once; fails when any of them failed.
for_each_prefix() {
    pids=""
    for name in $prefixes; do
        "$1" "$name" &
        pids="$pids $!"
    done
    failed=0
    for pid in $pids; do
        wait "$pid" || failed=1
    done
    return $failed
}

stop_server() {
    if [ -f "$root/$1/.kestrune-prefix-ready" ]; then
        "$scripts/server.sh" "$root/$1" stop
    fi
}

# Several ctest runs of one build folder share the prefixes: each run is
# listed in users/ by its ctest's process id (this script's parent), and the
# servers stop when the last run leaves, not while another still uses them.
users="$root/users"
mkdir -p "$users"

if [ "$action" = "cleanup" ]; then
    (
        flock 9
        rm -f "$users/$PPID"
        for entry in "$users"/*; do
            [ -e "$entry" ] || continue
            kill -0 "${entry##*/}" 2>/dev/null || rm -f "$entry" # a run that never cleaned up
        done
        if [ -z "$(ls -A "$users")" ]; then
            for_each_prefix stop_server
        fi
    ) 9>"$root/users.lock"
    exit 0
fi
if [ "$action" != "setup" ]; then
    echo "wine-prefixes: unknown action '$action'" >&2
    exit 2
fi

for tool in wine wineserver winepath; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "wine-prefixes: '$tool' is not installed: the Wine end-to-end tests cannot run" >&2
        echo "  (the Linux tests alone: ctest --preset linux)" >&2
        exit 1
    fi
done

# The Windows build, up to date with the sources.
"$source_dir/scripts/build-win32.sh" "$source_dir" "$win32_dir"
for file in kestrune.exe vecu.dll; do
    if [ ! -f "$win32_dir/$file" ]; then
        echo "wine-prefixes: $win32_dir/$file is missing" >&2
        exit 1
    fi
done

# One prefix is booted (slow, once per build tree); the others are copies.
"$scripts/make-prefix.sh" "$root/base"

# The library each prefix registers; "-" for none.
library_of() {
    case "$1" in
    registered) echo "$win32_dir/vecu.dll" ;;
    unregistered) echo "-" ;;
    missing) echo "$root/missing/no-such-folder/vecu.dll" ;;
    esac
}

prepare_prefix() {
    prefix="$root/$1"
    (
        flock 9
        if [ ! -f "$prefix/.kestrune-prefix-ready" ]; then
            rm -rf "$prefix" "$prefix.copy"
            cp -a "$root/base" "$prefix.copy"
            mv "$prefix.copy" "$prefix"
        fi
    ) 9>"$prefix.lock"
    "$scripts/server.sh" "$prefix" start
    # Registered on every setup, so that a prefix kept from an earlier run
    # names the current build's library.
    library=$(library_of "$1")
    if [ "$library" = "-" ]; then
        "$scripts/register-library.sh" "$prefix" --remove
    else
        "$scripts/register-library.sh" "$prefix" "$library"
    fi
}

(
    flock 9
    touch "$users/$PPID"
) 9>"$root/users.lock"
for_each_prefix prepare_prefix
echo "wine-prefixes: ready in $root"
