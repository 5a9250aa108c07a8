#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that this machine lacks
# (with sudo when not run as root), and Debian's nodejs and npm when no npm is
# on the PATH. Running it again installs nothing more.
#   install-deps.sh            every group
#   install-deps.sh GROUP...   only these groups (see packages.txt)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = "--all" ]; then
    shift # every group is the default
fi
groups=("$@")
list=$("$here/missing-packages.sh" "${groups[@]}")
missing=()
[ -z "$list" ] || mapfile -t missing <<<"$list"

# The build (the report's chart library) and the browser tests need node and
# npm. Any installation on the PATH will do (Node.js 18 and 20 both work);
# only when there is no npm at all are Debian's nodejs and npm installed.
needs_npm() {
    [ ${#groups[@]} -eq 0 ] && return 0
    local group
    for group in "${groups[@]}"; do
        case "$group" in build | browser) return 0 ;; esac
    done
    return 1
}
if needs_npm && ! command -v npm >/dev/null; then
    missing+=(nodejs npm)
fi
if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: every package is installed"
    exit 0
fi
echo "install-deps: installing ${missing[*]}"

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# A package of another architecture (wine32:i386) needs that architecture
# added first.
native=$(dpkg --print-architecture)
for architecture in $(printf '%s\n' "${missing[@]}" | sed -n 's/^[^:]*:\(.*\)$/\1/p' | sort -u); do
    if [ "$architecture" != "$native" ] &&
        ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
        "${sudo[@]}" dpkg --add-architecture "$architecture"
    fi
done
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y "${missing[@]}"

list=$("$here/missing-packages.sh" "${groups[@]}")
if needs_npm && ! command -v npm >/dev/null; then
    list="$list npm"
fi
if [ -n "${list// /}" ]; then
    echo "install-deps: still missing after the install:" $list >&2
    exit 1
fi
