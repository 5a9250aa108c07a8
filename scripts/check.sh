#!/usr/bin/env bash
# Builds everything and runs every test: the Linux build (g++) with its unit,
# virtual ECU and end-to-end tests, the 32-bit Windows build with its
# end-to-end tests under Wine, both end-to-end suites a second time, the
# release packages as a user installs them, the clang++ build, the sanitizer
# build, the fuzzers for a bounded time and a brief run of each benchmark.
# First it installs the Debian packages of scripts/packages.txt that the
# machine lacks (scripts/install-deps.sh, with sudo when not run as root), so
# that on a fresh machine it is the one command to run.
#   scripts/check.sh [fuzz-seconds-per-target]   (default 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
fuzz_seconds=${1:-60}

step() { printf '\n==== %s\n' "$*"; }

step "Debian packages (scripts/packages.txt)"
scripts/install-deps.sh

step "Windows build (MinGW-w64, i686)"
cmake --preset win32
cmake --build --preset win32

step "Linux build and tests (g++)"
cmake --preset linux
cmake --build --preset linux
ctest --preset linux

step "Windows end-to-end tests under Wine"
ctest --preset wine

# A second pass catches a test that passes only now and then.
step "End-to-end tests again, Linux and Wine"
ctest --preset linux -L e2e
ctest --preset wine

step "Release packages: the zip under Wine, the .deb with lintian"
ctest --preset packaging

step "Linux build and tests (clang++)"
cmake --preset linux-clang
cmake --build --preset linux-clang
ctest --preset linux-clang

step "AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset linux-asan
cmake --build --preset linux-asan
ctest --preset linux-asan

step "Fuzzers, ${fuzz_seconds} s each"
tests/fuzz/run-fuzzers.sh "$fuzz_seconds"

step "Benchmarks, once each (nothing is timed)"
bench/run-smoke.sh build/linux

step "All checks passed"
