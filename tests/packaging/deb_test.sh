#!/usr/bin/env bash
# The Debian package, as a user meets it: its file list and fields, the
# programs run from the unpacked package (dpkg -x into a scratch root, so the
# machine's own /usr is never touched), its manual pages, and lintian.
#   deb_test.sh contents|run|manuals|lintian SOURCE_DIR LINUX_DIR VERSION SCRATCH
set -euo pipefail
set -m # a background job gets its own process group and Ctrl+C's default
if [ $# -ne 5 ]; then
    echo "usage: deb_test.sh contents|run|manuals|lintian SOURCE_DIR LINUX_DIR VERSION SCRATCH" >&2
    exit 2
fi
check=$1 source_dir=$2 linux_dir=$3 version=$4 scratch=$5
. "$source_dir/tests/packaging/package-checks.sh"

deb="$linux_dir/kestrune_${version}_amd64.deb"
[ -f "$deb" ] || { fail "$deb is missing (the packaging.deb.build test makes it)"; exit 1; }
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
vecu="usr/lib/$multiarch/kestrune/libvecu.so"
manuals="kestrune kestrune-demo kestrune-report"

rm -rf "$scratch"
mkdir -p "$scratch"
# Unpacked where a space, a quote and a backslash are in every path: the
# registrations written from these paths must still be valid JSON.
root="$scratch/un\"packed \\ root"
dpkg-deb -x "$deb" "$root"

contents() {
    local failed=0
    {
        echo "./usr/bin/kestrune 755"
        echo "./usr/bin/kestrune-demo 755"
        echo "./usr/bin/kestrune-report 755"
        echo "./$vecu 644"
        for file in README.gz changelog.gz config.txt copyright vecu.md.gz; do
            echo "./usr/share/doc/kestrune/$file 644"
        done
        for page in $manuals; do echo "./usr/share/man/man1/$page.1.gz 644"; done
    } >"$scratch/expected.txt"
    # Files only, with their modes; every entry, folders too, owned by root.
    dpkg-deb --contents "$deb" >"$scratch/listing.txt"
    awk '$1 !~ /^d/ {
             mode = 0
             for (i = 2; i <= 10; i++) mode = mode * 2 + (substr($1, i, 1) != "-")
             printf "%s %o\n", $6, mode
         }' "$scratch/listing.txt" >"$scratch/found.txt"
    same_list "$scratch/expected.txt" "$scratch/found.txt" || failed=1
    if awk '$2 != "root/root"' "$scratch/listing.txt" | grep . >&2; then
        fail "entries not owned by root (above)"
        failed=1
    fi

    # The changelog, made from NEWS.md, in the form Debian's tools read.
    gzip -dc "$root/usr/share/doc/kestrune/changelog.gz" >"$scratch/changelog"
    local logged
    logged=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version 2>&1) || true
    [ "$logged" = "$version" ] || fail "changelog.gz's version is not $version: $logged" ||
        failed=1

    field() { dpkg-deb --field "$deb" "$1"; }
    [ "$(field Package)" = kestrune ] || fail "Package: $(field Package)" || failed=1
    [ "$(field Version)" = "$version" ] || fail "Version: $(field Version)" || failed=1
    [ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)" || failed=1
    [ "$(field Section)" = electronics ] || fail "Section: $(field Section)" || failed=1
    field Description | sed -n 2p | grep -q . || fail "no long description" || failed=1
    # Depends comes from the programs' shared libraries: libc6 and the C++
    # runtime, each with a version.
    local depends
    depends=$(field Depends)
    for package in libc6 libstdc++6 libgcc-s1; do
        case ", $depends" in
        *", $package (>= "*) ;;
        *) false ;;
        esac ||
            fail "Depends lacks $package: $depends" || failed=1
    done
    # The README's command after its cmake step (the linux preset builds in
    # build/linux of the checkout).
    readme_installs "$source_dir" "$deb" build/linux || failed=1
    return $failed
}

# What kestrune-demo refuses, each with status 1, its message alone on one
# line, and the folder's files as they were: a wrong command line, a folder
# that cannot be made, and a vecu.txt of the user's in the folder (which
# would replace the demo engine).
demo_refusals() {
    local failed=0 arguments message status
    mkdir -p "$scratch/theirs"
    echo "absent on" >"$scratch/theirs/vecu.txt"
    : >"$scratch/in-the-way"
    cp -a "$scratch/theirs" "$scratch/theirs-before"
    while IFS='|' read -r arguments message; do
        status=0
        # shellcheck disable=SC2086 # the arguments are words
        (cd "$scratch" && HOME="$home" exec "$scratch/bin/kestrune-demo" $arguments </dev/null \
            >"$scratch/refusal.txt" 2>&1) || status=$?
        if [ "$status" != 1 ] || ! grep -qF -- "$message" "$scratch/refusal.txt" ||
            [ "$(wc -l <"$scratch/refusal.txt")" != 1 ]; then
            fail "kestrune-demo $arguments: status $status, not 1 with '$message' alone: $(cat "$scratch/refusal.txt")"
            failed=1
        fi
    done <<'CASES'
--frobnicate|Error: Unknown option --frobnicate (usage: kestrune-demo [--no-browser] [FOLDER]
one two|Error: One folder at a time (usage: kestrune-demo [--no-browser] [FOLDER]
in-the-way/demo|Error: Can't make the folder in-the-way/demo (Not a directory)
theirs|/theirs/vecu.txt is in the way
CASES
    if ! diff -r "$scratch/theirs-before" "$scratch/theirs" >&2; then
        fail "kestrune-demo changed a folder that holds a vecu.txt (above)"
        failed=1
    fi
    return $failed
}

# The installed logger, as a user runs it after registering a library in
# ~/.passthru; then kestrune-demo, which must leave that ~/.passthru alone.
run() {
    local failed=0 home="$scratch/home" work="$scratch/work"
    mkdir -p "$work"
    "$source_dir/scripts/register-library.sh" "$home" "$root/$vecu"
    cp "$root/usr/share/doc/kestrune/config.txt" "$work/"
    (cd "$work" && HOME="$home" exec "$root/usr/bin/kestrune" </dev/null >"$scratch/console.txt" 2>&1) &
    local pid=$!
    wait_for_lines "$work/log.csv" 41 60 "$pid" || {
        kill -KILL "$pid" 2>/dev/null
        cat "$scratch/console.txt" >&2
        return 1
    }
    interrupt_and_wait "-$pid" "$pid" 60
    [ "$job_status" = 0 ] || fail "kestrune ended with status $job_status after Ctrl+C" || failed=1
    example_log "$work/log.csv" 40 || failed=1

    "$root/usr/bin/kestrune-report" --version | grep -qx "kestrune-report $version" ||
        fail "kestrune-report --version is not $version" || failed=1
    (cd "$work" && "$root/usr/bin/kestrune-report") >"$scratch/report.txt" 2>&1 ||
        fail "kestrune-report failed: $(cat "$scratch/report.txt")" || failed=1
    grep -q 'EngineSpeed' "$work/log.html" 2>/dev/null ||
        fail "kestrune-report wrote no page of log.csv" || failed=1

    # kestrune-demo with the user's own registration in place: it must
    # neither use nor change it. Started through a symlink, as a user's
    # ~/bin/kestrune-demo would be.
    "$source_dir/scripts/register-library.sh" "$home" "$scratch/no-such-library.so"
    cp -a "$home" "$scratch/home-before"
    mkdir -p "$scratch/bin"
    ln -s "$root/usr/bin/kestrune-demo" "$scratch/bin/kestrune-demo"
    demo_refusals || failed=1
    (cd "$work" && HOME="$home" exec "$scratch/bin/kestrune-demo" --no-browser demo </dev/null \
        >"$scratch/demo.txt" 2>&1) &
    pid=$!
    wait_for_lines "$work/demo/log.csv" 41 60 "$pid" || {
        kill -KILL -- "-$pid" 2>/dev/null
        cat "$scratch/demo.txt" >&2
        return 1
    }
    interrupt_and_wait "-$pid" "$pid" 60
    [ "$job_status" = 0 ] || fail "kestrune-demo ended with status $job_status after Ctrl+C" ||
        failed=1
    example_log "$work/demo/log.csv" 40 || failed=1
    grep -qF "The log is $work/demo/log.csv" "$scratch/demo.txt" ||
        fail "kestrune-demo did not say where the log is" || failed=1
    if ! diff -r "$scratch/home-before" "$home" >&2; then
        fail "kestrune-demo changed the user's home folder (above)"
        failed=1
    fi
    [ -s "$work/demo/log.html" ] || fail "kestrune-demo wrote no page of charts" || failed=1
    if [ $failed != 0 ]; then
        cat "$scratch/console.txt" "$scratch/demo.txt" >&2
    fi
    return $failed
}

# Every manual page renders without a warning from man or groff, and the
# guide and each program's page explain every message the program prints.
manuals() {
    local failed=0 page
    for page in $manuals; do
        local file="$root/usr/share/man/man1/$page.1.gz"
        LC_ALL=C.UTF-8 MANWIDTH=200 man --warnings -E UTF-8 -l -Tutf8 "$file" \
            >"$scratch/$page.txt" 2>"$scratch/$page.warnings" ||
            fail "man -l $page.1.gz failed" || failed=1
        if [ -s "$scratch/$page.warnings" ]; then
            cat "$scratch/$page.warnings" >&2
            fail "$page.1.gz renders with warnings (above)"
            failed=1
        fi
        col -b <"$scratch/$page.txt" >"$scratch/$page.plain"
        grep -q "^NAME" "$scratch/$page.plain" || fail "$page.1.gz renders no NAME section" ||
            failed=1
    done
    # The plain text of each page holds every message of its program, as the
    # guide does: ASCII, where -Tutf8 turns \- and ' into other characters,
    # 200 columns wide, which man's -T would not keep.
    gzip -dc "$root/usr/share/doc/kestrune/README.gz" >"$scratch/README"
    for page in $manuals; do
        LC_ALL=C MANWIDTH=200 man -l "$root/usr/share/man/man1/$page.1.gz" 2>/dev/null |
            col -b >"$scratch/$page.ascii"
        messages_documented "$source_dir" "$page" "$scratch/$page.ascii" "$scratch/README" ||
            failed=1
    done
    return $failed
}

# No error from lintian; every warning is explained in docs/packaging.md.
run_lintian() {
    local failed=0
    lintian --no-cfg --display-info "$deb" >"$scratch/lintian.txt" 2>&1 || true
    cat "$scratch/lintian.txt"
    if grep -E '^E: ' "$scratch/lintian.txt" >&2; then
        fail "lintian reports errors (above)"
        failed=1
    fi
    # Anything but its tags and its note about running as root is lintian failing.
    if grep -vE '^[EWIPXNO]: |^running with root privileges' "$scratch/lintian.txt" | grep . >&2; then
        fail "lintian did not run cleanly (above)"
        failed=1
    fi
    local tag
    for tag in $(sed -n 's/^W: [^:]*: \([^ ]*\).*/\1/p' "$scratch/lintian.txt" | sort -u); do
        grep -qF "\`$tag\`" "$source_dir/docs/packaging.md" ||
            fail "lintian warning $tag is not explained in docs/packaging.md" || failed=1
    done
    return $failed
}

case "$check" in
contents) contents ;;
run) run ;;
manuals) manuals ;;
lintian) run_lintian ;;
*)
    echo "deb_test.sh: unknown check '$check'" >&2
    exit 2
    ;;
esac
