#!/usr/bin/env bash
# Builds everything and runs every test: the Linux build (g++) with its unit,
# virtual ECU and end-to-end tests, the 32-bit Windows build with its
# end-to-end tests under Wine, the clang++ build, the sanitizer build, the
# fuzzers for a bounded time and a brief run of each benchmark.
#   scripts/check.sh [fuzz-seconds-per-target]   (default 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
fuzz_seconds=${1:-60}

step() { printf '\n==== %s\n' "$*"; }

scripts/install-deps.sh --all

step "Windows build (MinGW-w64, i686)"
cmake --preset win32
cmake --build --preset win32

step "Linux build and tests (g++; Windows end-to-end tests under Wine)"
cmake --preset linux
cmake --build --preset linux
ctest --preset linux

step "Linux build and tests (clang++)"
cmake --preset linux-clang
cmake --build --preset linux-clang
ctest --preset linux-clang -LE wine

step "AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset linux-asan
cmake --build --preset linux-asan
ctest --preset linux-asan -LE wine

step "Fuzzers, ${fuzz_seconds} s each"
tests/fuzz/run-fuzzers.sh "$fuzz_seconds"

step "Benchmarks, once each (nothing is timed)"
bench/run-smoke.sh build/linux

step "All checks passed"
