// What the benchmarks share: the heap counter and the failure flag that makes
// the benchmark binary end non-zero.
#pragma once

#include <stdint.h>

#include <benchmark/benchmark.h>

// Heap calls of the whole process since it started. Counted by the
// interposed malloc family in allocation_counter.cpp.
struct HeapCounts {
    uint64_t allocations; // malloc, calloc, realloc, the aligned forms
    uint64_t releases;    // free of a non-null block
    uint64_t moves;       // realloc that returned another block than it got
};

HeapCounts CurrentHeapCounts();

// Marks the benchmark as failed: its result is dropped and the binary ends
// with status 1 after all benchmarks ran.
void FailBenchmark(benchmark::State &state, const char *message);
bool AnyBenchmarkFailed();
