#!/usr/bin/env bash
# Builds both release packages of the commit checked out (HEAD), from a clean
# clone of it, and writes SHA256SUMS beside them:
#   scripts/release.sh [OUTPUT_FOLDER]     (default: build/release)
# OUTPUT_FOLDER then holds kestrune_VERSION_amd64.deb,
# kestrune-VERSION-win32.zip and SHA256SUMS. Uncommitted changes are not in
# the packages. Two runs for one commit give the same bytes (the packages'
# times are the commit's date: SOURCE_DATE_EPOCH, unless it is set; the
# package step reads it, packaging/cpack-config.cmake.in).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
output=${1:-$root/build/release}
mkdir -p "$output"
output=$(cd "$output" && pwd)

commit=$(git -C "$root" rev-parse HEAD)
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
    echo "release: the working tree has uncommitted changes; packaging commit $commit without them" >&2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-release.XXXXXX")
trap 'rm -rf "$work"' EXIT
log="$work/build.log"
# shellcheck source=scripts/step.sh
. "$root/scripts/step.sh"
# step TEXT COMMAND...: one line, and the command's output when it fails.
step() { run_step release "$log" "$@" || exit 1; }

step "cloning commit ${commit:0:12}" git clone --quiet --no-hardlinks "$root" "$work/kestrune"
git -C "$work/kestrune" checkout --quiet --detach "$commit"
cd "$work/kestrune"
# The programs and the package only: no tests, no benchmarks.
options=(-DKESTRUNE_TESTS=OFF -DKESTRUNE_BENCH=OFF)
step "configuring the Linux build" cmake --preset linux "${options[@]}"
step "building the .deb" cmake --build --preset linux --target package
step "configuring the Windows build" cmake --preset win32 "${options[@]}"
step "building the zip" cmake --build --preset win32 --target package

version=$(sed -n 's/^project(kestrune VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
packages=("kestrune_${version}_amd64.deb" "kestrune-${version}-win32.zip")
cp build/linux/"${packages[0]}" build/win32/"${packages[1]}" "$output/"
(cd "$output" && sha256sum "${packages[@]}" >SHA256SUMS)
echo "release: $output:"
sed 's/^/  /' "$output/SHA256SUMS"
