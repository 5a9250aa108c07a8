#!/usr/bin/env bash
# Two releases of the commit checked out, each built by scripts/release.sh
# from its own clean clone in its own folder, must be the same bytes: the
# .deb, the zip and SHA256SUMS, which must also match the packages. The
# README's install command, the step after the release, must install the
# release's .deb from where scripts/release.sh puts it by default.
#   reproducible_test.sh SOURCE_DIR SCRATCH
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: reproducible_test.sh SOURCE_DIR SCRATCH" >&2
    exit 2
fi
source_dir=$1 scratch=$2
. "$source_dir/tests/packaging/package-checks.sh"

rm -rf "$scratch"
mkdir -p "$scratch"
failed=0
for build in first second; do
    # A folder of its own for each build's clone, so that their paths differ.
    mkdir -p "$scratch/tmp-$build"
    TMPDIR="$scratch/tmp-$build" "$source_dir/scripts/release.sh" "$scratch/$build" ||
        { fail "scripts/release.sh failed for the $build build"; exit 1; }
    (cd "$scratch/$build" && sha256sum --check --quiet SHA256SUMS) ||
        fail "the $build build's SHA256SUMS does not match its packages" || failed=1
done
if [ "$(wc -l <"$scratch/first/SHA256SUMS")" -ne 2 ]; then
    fail "SHA256SUMS does not list the two packages: $(cat "$scratch/first/SHA256SUMS")"
    failed=1
fi
# scripts/release.sh's default folder, in the checkout: output=${1:-$root/FOLDER}.
default=$(sed -n 's/^output=\${1:-\$root\/\(.*\)}$/\1/p' "$source_dir/scripts/release.sh")
if [ -z "$default" ]; then
    fail "no default output folder found in scripts/release.sh"
    failed=1
else
    readme_installs "$source_dir" "$(ls "$scratch/first"/kestrune_*_amd64.deb)" "$default" ||
        failed=1
fi
for path in "$scratch/first"/*; do
    file=${path##*/}
    cmp "$path" "$scratch/second/$file" ||
        fail "$file differs between two builds of one commit" || failed=1
done
exit $failed
