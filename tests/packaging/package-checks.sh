# shellcheck shell=bash
# Sourced by the packaging tests: what they check of a package, as a user
# would meet it. Every check prints what is wrong and returns 1.

fail() {
    echo "FAIL: $*" >&2
    return 1
}

# The same list of lines, in any order: EXPECTED and ACTUAL are files.
same_list() {
    if ! diff <(LC_ALL=C sort "$1") <(LC_ALL=C sort "$2") >&2; then
        fail "the list differs from the expected one (< expected, > found)"
    fi
}

# Every line of FILE ends in CR LF, the last one included.
crlf_only() {
    if [ ! -s "$1" ]; then
        fail "$1 is empty or missing"
        return
    fi
    if [ "$(tail -c 2 "$1" | od -An -c | tr -d ' ')" != '\r\n' ]; then
        fail "$1 does not end in CR LF"
        return
    fi
    if grep -nv $'\r$' "$1" >&2; then
        fail "$1 has lines without CR LF (above)"
    fi
}

# The texts of every message PROGRAM (kestrune, kestrune-report or
# kestrune-demo) prints, as found in its sources, one per line: the literal
# pieces of each message between its fields (a printf field, a shell
# variable, or the file name the report puts before its reason).
program_messages() {
    local source=$1 program=$2
    case "$program" in
    kestrune)
        grep -rhoE '"Error: [^"]*' --exclude-dir=report "$source/src" |
            sed 's/^"//; s/\\n$//; s/%.*//'
        ;;
    kestrune-report)
        # "Error: FILE: reason" and "Error: what is wrong ARGUMENT" lines:
        # the literal reasons given to the report's failure calls, and the
        # line that follows a wrong command line.
        grep -hoE '(Fail[A-Za-z]*|UsageError)\(([^(),"]*, )?"[^"]+"' "$source/src/report/report_main.cpp" |
            sed 's/^[^"]*"//; s/"$//; s/ *$//'
        # Reasons kept in a named constant for more than one call.
        grep -hoE 'const char k[A-Za-z]*\[\] = "[^"]+"' "$source/src/report/report_main.cpp" |
            sed 's/^[^"]*"//; s/"$//'
        grep -hoE "Try '[^']*'\." "$source/src/report/report_main.cpp"
        ;;
    kestrune-demo)
        grep -hoE 'echo "Error: [^"]*' "$source/packaging/kestrune-demo.in" |
            sed 's/^echo "//; s/\$[{]*[A-Za-z0-9_]*[}]*/\n/g' | sed 's/^ *//; s/ *$//'
        ;;
    esac | awk 'length($0) >= 6' | sort -u
}

# Every message of PROGRAM appears in the text of each DOC.
messages_documented() {
    local source=$1 program=$2
    shift 2
    local messages
    messages=$(program_messages "$source" "$program")
    if [ "$(wc -l <<<"$messages")" -lt 3 ]; then
        fail "only these messages of $program found in the sources: $messages"
        return
    fi
    local doc message missing=0
    for doc in "$@"; do
        while IFS= read -r message; do
            if ! grep -qF -- "$message" "$doc"; then
                echo "FAIL: $doc does not explain $program's message: $message" >&2
                missing=1
            fi
        done <<<"$messages"
    done
    return $missing
}

# The README's install command for the package in FOLDER (a folder of the
# checkout, such as build/release), as written: it names DEB there, and apt
# takes that path as a package file (a wrong one is "Unsupported file").
# apt runs simulated, as any user may, from a stand-in checkout whose FOLDER
# holds DEB.
readme_installs() {
    local source=$1 deb=$2 folder=$3
    local command path stage status=0
    command=$(tr '\n' ' ' <"$source/README.md" | tr -s ' ' |
        grep -oE "sudo apt install \./$folder/[^ \`]*" | head -n 1) || true
    if [ -z "$command" ]; then
        fail "README.md has no 'sudo apt install ./$folder/...' command"
        return
    fi
    path=${command#sudo apt install }
    if [ "$path" != "./$folder/${deb##*/}" ]; then
        fail "README.md installs $path, not ./$folder/${deb##*/}"
        return
    fi
    stage=$(mktemp -d)
    mkdir -p "$stage/$folder"
    ln -s "$(cd "${deb%/*}" && pwd)/${deb##*/}" "$stage/$path"
    (cd "$stage" && apt-get install --simulate "$path") >"$stage/apt.txt" 2>&1 || status=$?
    if [ $status -ne 0 ] || ! grep -q '^Inst kestrune ' "$stage/apt.txt"; then
        fail "README.md's '$command' fails in order (status $status): $(cat "$stage/apt.txt")"
        rm -rf "$stage"
        return 1
    fi
    rm -rf "$stage"
}

# Waits until FILE holds at least COUNT lines (the header and rows), for up
# to SECONDS, while process PID runs.
wait_for_lines() {
    local file=$1 count=$2 seconds=$3 pid=$4
    local deadline=$((SECONDS + seconds))
    while [ $SECONDS -lt $deadline ]; do
        if [ -f "$file" ] && [ "$(wc -l <"$file")" -ge "$count" ]; then
            return 0
        fi
        if ! kill -0 "$pid" 2>/dev/null; then
            fail "the program ended before $file had $count lines"
            return
        fi
        sleep 0.1
    done
    fail "$file had fewer than $count lines after $seconds s"
}

# Sends SIGNAL to TARGET (a pid, or -PGID for a process group) as Ctrl+C
# would, then waits up to SECONDS for the job PID; its status is in
# job_status. A job that outlives the bound is killed and reported.
interrupt_and_wait() {
    local signal_target=$1 pid=$2 seconds=$3
    kill -INT -- "$signal_target"
    (
        sleep "$seconds" >/dev/null 2>&1 # holds none of the test's output
        kill -KILL -- "$signal_target" 2>/dev/null && echo "FAIL: still running after $seconds s" >&2
    ) &
    local watchdog=$!
    job_status=0
    # shellcheck disable=SC2034 # read by the caller
    wait "$pid" || job_status=$?
    kill "$watchdog" 2>/dev/null || true
    wait "$watchdog" 2>/dev/null || true
}

# A log.csv of one run of the example config.txt against the demo engine:
# the header, at least MIN_ROWS rows numbered from 1, every line complete
# and in CR LF, the engine speed within the demo engine's 800..3000 rpm.
example_log() {
    local log=$1 min_rows=$2
    crlf_only "$log" || return
    local header
    header=$(head -n 1 "$log" | tr -d '\r')
    if [ "$header" != "LogID,ET,Coolant,EngineSpeed,Throttle,Boost," ]; then
        fail "$log: header is '$header'"
        return
    fi
    tr -d '\r' <"$log" | awk -v min="$min_rows" -v file="$log" '
        NR == 1 { next }
        {
            # LogID, ET and four values, each followed by ", ".
            n = split($0, f, ", ")
            complete = n == 7 && f[7] == "" && f[1] ~ /^[0-9]+$/
            for (i = 2; i <= 6; i++) complete = complete && f[i] ~ /^-?[0-9]+\.[0-9][0-9]$/
            if (!complete) {
                printf "FAIL: %s:%d is not a complete row: %s\n", file, NR, $0; bad = 1; exit
            }
            if (f[1] + 0 != NR - 1) {
                printf "FAIL: %s:%d has LogID %s\n", file, NR, f[1]; bad = 1; exit
            }
            if (f[4] < 800 || f[4] > 3000) {
                printf "FAIL: %s:%d engine speed %s is not the demo engine'"'"'s\n", file, NR, f[4]
                bad = 1; exit
            }
        }
        END {
            if (!bad && NR - 1 < min) {
                printf "FAIL: %s has %d rows, fewer than %d\n", file, NR - 1, min; bad = 1
            }
            exit bad
        }' >&2
}
