#!/bin/sh
# Registers a J2534 library for the OpenPort 2.0 in HOME/.passthru, the way
# Linux J2534 libraries register: one JSON file per device (vecu.json here).
#   scripts/register-library.sh HOME LIBRARY
set -eu
if [ $# -ne 2 ]; then
    echo "usage: register-library.sh HOME LIBRARY" >&2
    exit 2
fi
# shellcheck source=scripts/passthru-registration.sh
. "$(dirname "$0")/passthru-registration.sh"
# The library's absolute path, without resolving a symlink (the name given
# is the name registered); parameter expansion keeps every byte of it.
case "$2" in
*/*) folder=${2%/*} name=${2##*/} ;;
*) folder=. name=$2 ;;
esac
folder=$(cd "${folder:-/}" && pwd && echo .)
folder=${folder%??}
library=${folder%/}/$name
if ! kestrune_write_registration "$1" vecu.json "$library"; then
    echo "register-library: cannot register $library in $1/.passthru" >&2
    exit 1
fi
