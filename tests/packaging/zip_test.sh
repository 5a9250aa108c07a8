#!/usr/bin/env bash
# The Windows zip, as a user meets it: unpacked into a fresh folder, then the
# unpacked kestrune.exe run under Wine, in a prefix of the test's own where
# the virtual ECU (from the Windows build, not from the zip) is registered as
# the cable's library.
#   zip_test.sh contents SOURCE_DIR WIN32_DIR VERSION SCRATCH
#   zip_test.sh wine     SOURCE_DIR WIN32_DIR VERSION SCRATCH
set -euo pipefail
set -m # a background job gets its own process group and Ctrl+C's default
if [ $# -ne 5 ]; then
    echo "usage: zip_test.sh contents|wine SOURCE_DIR WIN32_DIR VERSION SCRATCH" >&2
    exit 2
fi
check=$1 source_dir=$2 win32_dir=$3 version=$4 scratch=$5
. "$source_dir/tests/packaging/package-checks.sh"

name="kestrune-$version-win32"
zip="$win32_dir/$name.zip"
[ -f "$zip" ] || { fail "$zip is missing (the packaging.zip.build test makes it)"; exit 1; }

# A fresh folder for every run: nothing left from an earlier one counts.
rm -rf "$scratch"
mkdir -p "$scratch/unpacked"
unzip -q "$zip" -d "$scratch/unpacked"
folder="$scratch/unpacked/$name"
programs="kestrune kestrune-report"

# The manifest resource (type 24, name 1) of a program, read back from the
# resources RESOURCE that windres decompiled, and its icon group. UTF8 is
# present or absent: whether the manifest sets UTF-8 as the code page.
manifest_and_icon() {
    local exe=$1 resource=$2 utf8=$3 failed=0
    # windres prints the manifest as quoted lines with "" for each quote.
    sed -n '/^1 24 \/\* RT_MANIFEST \*\//,/^END/p' "$resource" |
        sed -n 's/^ *"\(.*\)\\n"$/\1/p' | sed 's/""/"/g' >"$resource.manifest"
    local line
    for line in '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>' \
        '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' \
        '<supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>' '</assembly>'; do
        grep -qF -- "$line" "$resource.manifest" ||
            fail "$exe: the manifest lacks: $line" || failed=1
    done
    local found=absent
    grep -qF '>UTF-8</activeCodePage>' "$resource.manifest" && found=present
    [ "$found" = "$utf8" ] || fail "$exe: UTF-8 as code page is $found, not $utf8" || failed=1
    grep -q '^/\* Type: group icon' "$resource" || fail "$exe: no icon" || failed=1
    return $failed
}

contents() {
    local failed=0
    {
        for program in $programs; do echo "$name/$program.exe"; done
        printf '%s\n' "$name/README.txt" "$name/config.txt" "$name/LICENSE" "$name/NEWS.txt"
    } >"$scratch/expected.txt"
    unzip -Z1 "$zip" | grep -v '/$' >"$scratch/found.txt"
    same_list "$scratch/expected.txt" "$scratch/found.txt" || failed=1

    crlf_only "$folder/README.txt" || failed=1
    crlf_only "$folder/config.txt" || failed=1
    crlf_only "$folder/LICENSE" || failed=1
    crlf_only "$folder/NEWS.txt" || failed=1
    grep -q "^## $version (" "$folder/NEWS.txt" ||
        fail "NEWS.txt does not say what version $version changed" || failed=1
    messages_documented "$source_dir" kestrune "$folder/README.txt" || failed=1
    messages_documented "$source_dir" kestrune-report "$folder/README.txt" || failed=1
    grep -q "Kestrune $version for Windows" "$folder/README.txt" ||
        fail "README.txt does not name version $version" || failed=1
    grep -q "MIT License" "$folder/LICENSE" || fail "LICENSE is not the MIT licence" || failed=1

    local major minor patch
    IFS=. read -r major minor patch <<<"$version"
    for program in $programs; do
        local exe="$folder/$program.exe" resource="$scratch/$program.rc"
        # The version resource, read back from the program itself.
        i686-w64-mingw32-windres -i "$exe" -O rc -o "$resource" ||
            fail "$program.exe: its resources cannot be read" || failed=1
        for line in "FILEVERSION $major, $minor, $patch, 0" \
            "PRODUCTVERSION $major, $minor, $patch, 0" \
            "VALUE \"ProductName\", \"Kestrune\"" \
            "VALUE \"FileVersion\", \"$version\"" \
            "VALUE \"ProductVersion\", \"$version\"" \
            "VALUE \"OriginalFilename\", \"$program.exe\"" \
            "VALUE \"FileDescription\", \""; do
            grep -qF "$line" "$resource" ||
                fail "$program.exe: the version resource lacks: $line" || failed=1
        done
        # The application manifest: never elevated nor virtualized, the
        # versions of Windows it is written for, and UTF-8 as the ANSI code
        # page for the report alone (the logger's text is the system's
        # bytes); and the icon.
        local utf8=absent
        [ "$program" = kestrune-report ] && utf8=present
        manifest_and_icon "$program.exe" "$resource" "$utf8" || failed=1
        # Windows' own DLLs only: a MinGW runtime DLL (lib*.dll) would be
        # missing on the user's machine.
        if i686-w64-mingw32-objdump -p "$exe" | grep -i 'DLL Name: lib' >&2; then
            fail "$program.exe needs a DLL that Windows does not have (above)"
            failed=1
        fi
    done
    return $failed
}

wine_run() {
    prefix="$scratch/../wineprefix" scripts="$source_dir/scripts/wine" # globals: the EXIT trap uses them
    # One booted prefix for this test (kept: booting is slow); the library
    # is registered again on every run.
    "$scripts/make-prefix.sh" "$prefix"
    "$scripts/server.sh" "$prefix" start
    trap '"$scripts/server.sh" "$prefix" stop' EXIT
    "$scripts/register-library.sh" "$prefix" "$win32_dir/vecu.dll"
    . "$scripts/wine-env.sh"
    kestrune_wine_env "$prefix"

    # Started as a user would: from the unpacked folder, which holds the
    # unpacked config.txt.
    (cd "$folder" && exec wine ./kestrune.exe </dev/null >"$scratch/console.txt" 2>&1) &
    local pid=$!
    wait_for_lines "$folder/log.csv" 41 60 "$pid" || {
        kill -KILL "$pid" 2>/dev/null
        cat "$scratch/console.txt" >&2
        return 1
    }
    interrupt_and_wait "$pid" "$pid" 60
    local failed=0
    [ "$job_status" = 0 ] || fail "kestrune.exe ended with status $job_status after Ctrl+C" ||
        failed=1
    head -n 1 "$scratch/console.txt" | grep -q '^Kestrune: Version 1.1' ||
        fail "no banner: $(head -n 3 "$scratch/console.txt")" || failed=1
    example_log "$folder/log.csv" 40 || failed=1

    (cd "$folder" && wine ./kestrune-report.exe --version </dev/null) >"$scratch/version.txt"
    grep -qx "kestrune-report $version"$'\r\\?' "$scratch/version.txt" ||
        fail "kestrune-report.exe --version: $(cat "$scratch/version.txt")" || failed=1
    (cd "$folder" && wine ./kestrune-report.exe log.csv </dev/null) >"$scratch/report.txt" 2>&1 ||
        fail "kestrune-report.exe log.csv failed: $(cat "$scratch/report.txt")" || failed=1
    grep -q '<html' "$folder/log.html" 2>/dev/null && grep -q 'EngineSpeed' "$folder/log.html" ||
        fail "kestrune-report.exe wrote no page of the log beside it" || failed=1
    if [ $failed != 0 ]; then
        cat "$scratch/console.txt" >&2
    fi
    return $failed
}

case "$check" in
contents) contents ;;
wine) wine_run ;;
*)
    echo "zip_test.sh: unknown check '$check'" >&2
    exit 2
    ;;
esac
