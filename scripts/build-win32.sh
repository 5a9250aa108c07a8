#!/bin/sh
# Brings a Windows build up to date with the sources (TARGET, or all), first
# configuring it from the win32 preset when it is this tree's build/win32 and
# not configured yet. The Wine end-to-end and packaging tests start with it,
# so that they never run a stale kestrune.exe or look at a stale zip.
# Usage: build-win32.sh SOURCE_DIR WIN32_DIR [TARGET]
set -eu
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: build-win32.sh SOURCE_DIR WIN32_DIR [TARGET]" >&2
    exit 2
fi
source_dir=$1
build_dir=$2
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    if [ "$build_dir" != "$source_dir/build/win32" ]; then
        echo "build-win32: $build_dir is not a configured build folder" >&2
        exit 1
    fi
    (cd "$source_dir" && cmake --preset win32)
fi
cmake --build "$build_dir" ${3:+--target "$3"}
