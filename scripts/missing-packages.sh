#!/usr/bin/env bash
# Prints the Debian packages of scripts/packages.txt that this machine lacks,
# one per line; nothing when all are installed.
#   missing-packages.sh            every group in the list
#   missing-packages.sh GROUP...   only these groups
# Exits 2 when a group named is not in the list.
set -euo pipefail
list="$(cd "$(dirname "$0")" && pwd)/packages.txt"

groups=("$@")
if [ ${#groups[@]} -eq 0 ]; then
    mapfile -t groups < <(awk '!/^#/ && NF == 2 { print $1 }' "$list" | sort -u)
fi

for group in "${groups[@]}"; do
    packages=$(awk -v group="$group" '!/^#/ && NF == 2 && $1 == group { print $2 }' "$list")
    if [ -z "$packages" ]; then
        echo "missing-packages: no group '$group' in $list" >&2
        exit 2
    fi
    for package in $packages; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null |
            grep -q "install ok installed"; then
            echo "$package"
        fi
    done
done
