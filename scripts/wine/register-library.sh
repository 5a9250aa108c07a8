#!/bin/sh
# Registers a J2534 library in a WINEPREFIX as the OpenPort 2.0's, the way its
# installer does on Windows; with --remove, deletes the device's registration.
# Usage: register-library.sh PREFIX LIBRARY.dll
#        register-library.sh PREFIX --remove
# LIBRARY.dll is a Unix path; the registry gets its Windows path.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
kestrune_wine_env "${1:-}" || exit 2
if [ $# -ne 2 ]; then
    echo "usage: register-library.sh PREFIX LIBRARY.dll | --remove" >&2
    exit 2
fi
if [ ! -f "$WINEPREFIX/.kestrune-prefix-ready" ]; then
    echo "register-library: $WINEPREFIX is not made; run make-prefix.sh first" >&2
    exit 1
fi

# A 32-bit prefix has a single registry view: this is the key that a 32-bit
# program sees as HKLM\Software (WOW6432Node on 64-bit Windows).
key='HKLM\Software\PassThruSupport.04.04\Tactrix Inc. - OpenPort 2.0 J2534 ISO/CAN/VPW/PWM'

if [ "$2" = "--remove" ]; then
    # Absent already is as good as removed.
    wine reg delete "$key" /f >/dev/null 2>&1 || true
    exit 0
fi

case "$2" in
/*) library=$2 ;;
*) library=$(pwd)/$2 ;;
esac
windowsPath=$(winepath -w "$library")
wine reg add "$key" /v FunctionLibrary /t REG_SZ /d "$windowsPath" /f >/dev/null
