#!/usr/bin/env bash
# Installs the Debian packages that the build needs and this machine lacks.
#   install-deps.sh         what the Linux program, the virtual ECU and the tests need
#   install-deps.sh --all   also the fuzzers (clang), the Windows cross-build and Wine
set -euo pipefail

packages=(cmake ninja-build g++ nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev)
if [ "${1:-}" = "--all" ]; then
    packages+=(clang libclang-rt-14-dev g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix
               wine wine32:i386 valgrind)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
    $sudo dpkg --add-architecture i386
fi
$sudo apt-get update
$sudo apt-get install -y "${missing[@]}"
