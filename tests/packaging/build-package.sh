#!/bin/sh
# Makes the Windows zip in the Windows build, configuring that build from
# its preset when it is not configured yet.
# Usage: build-package.sh SOURCE_DIR WIN32_DIR PRESET
set -eu
if [ $# -ne 3 ]; then
    echo "usage: build-package.sh SOURCE_DIR WIN32_DIR PRESET" >&2
    exit 2
fi
source_dir=$1
build_dir=$2
preset=$3
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    if [ "$build_dir" != "$source_dir/build/$preset" ]; then
        echo "build-package: $build_dir is not a configured build folder" >&2
        exit 1
    fi
    (cd "$source_dir" && cmake --preset "$preset")
fi
cmake --build "$build_dir" --target package
