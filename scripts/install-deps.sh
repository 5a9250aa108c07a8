#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that this machine lacks
# (with sudo when not run as root). Running it again installs nothing more.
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
if [ -n "$list" ]; then
    echo "install-deps: still missing after the install:" $list >&2
    exit 1
fi
