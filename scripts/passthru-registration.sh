# shellcheck shell=sh
# The one writer of the shell side's J2534 registration: the record in
# HOME/.passthru that registers a library as the OpenPort 2.0's. Sourced by
# scripts/register-library.sh; kestrune-demo carries these lines as they are
# (cmake/packaging.cmake puts them in), so the package needs nothing more.
# POSIX sh with GNU sed and iconv: both come with every Debian system (sed
# and libc-bin are essential packages), where jq or python3 might not.

# TEXT as a JSON string, quotes included: backslash and quote escaped,
# control characters as \n, \t, \r or \u00XX. Fails (status 1, no output)
# for bytes that are not UTF-8, which no JSON string can hold.
kestrune_json_string() {
    if ! printf '%s' "$1" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1; then
        return 1
    fi
    kestrune_sed='s/\\/\\\\/g; s/"/\\"/g; s/\n/\\n/g; s/\t/\\t/g; s/\r/\\r/g'
    kestrune_code=1
    while [ "$kestrune_code" -lt 32 ]; do
        kestrune_hex=$(printf '%02x' "$kestrune_code")
        kestrune_sed="$kestrune_sed; s/\\x$kestrune_hex/\\\\u00$kestrune_hex/g"
        kestrune_code=$((kestrune_code + 1))
    done
    # -z: the text is one record, newlines and all.
    printf '"'
    printf '%s' "$1" | sed -z "$kestrune_sed"
    printf '"'
}

# Writes HOME/.passthru/FILE registering LIBRARY (an absolute path) for the
# cable, making HOME/.passthru when missing. Status 1 when LIBRARY is not
# UTF-8 text or the file cannot be written.
kestrune_write_registration() {
    kestrune_library=$(kestrune_json_string "$3") || return 1
    mkdir -p "$1/.passthru" || return 1
    printf '%s\n%s\n' \
        '{"NAME": "OpenPort 2.0 J2534 ISO/CAN/VPW/PWM", "VENDOR": "Tactrix Inc.",' \
        " \"FUNCTION_LIB\": $kestrune_library, \"CAN\": true}" >"$1/.passthru/$2"
}
