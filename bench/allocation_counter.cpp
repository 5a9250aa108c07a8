// Counts the process's heap calls by standing in for the malloc family and
// handing each call on to glibc's own allocator, so nothing else changes.
// operator new and the C library's internal allocations come through here as
// well.
#include <errno.h>
#include <stddef.h>
#include <stdlib.h>

#include <atomic>

#include "bench_support.h"

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *block);
}

namespace {

std::atomic<uint64_t> gAllocations(0);
std::atomic<uint64_t> gReleases(0);
std::atomic<uint64_t> gMoves(0);

void CountAllocation() {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

extern "C" {

void *malloc(size_t size) noexcept {
    CountAllocation();
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size) noexcept {
    CountAllocation();
    return __libc_calloc(count, size);
}

void *realloc(void *block, size_t size) noexcept {
    CountAllocation();
    void *moved = __libc_realloc(block, size);
    if (block != nullptr && moved != nullptr && moved != block) {
        gMoves.fetch_add(1, std::memory_order_relaxed);
    }
    return moved;
}

void free(void *block) noexcept {
    if (block != nullptr) {
        gReleases.fetch_add(1, std::memory_order_relaxed);
    }
    __libc_free(block);
}

void *memalign(size_t alignment, size_t size) noexcept {
    CountAllocation();
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size) noexcept {
    CountAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **block, size_t alignment, size_t size) noexcept {
    CountAllocation();
    void *aligned = __libc_memalign(alignment, size);
    if (aligned == nullptr) {
        return ENOMEM;
    }
    *block = aligned;
    return 0;
}

} // extern "C"

HeapCounts CurrentHeapCounts() {
    HeapCounts counts;
    counts.allocations = gAllocations.load(std::memory_order_relaxed);
    counts.releases = gReleases.load(std::memory_order_relaxed);
    counts.moves = gMoves.load(std::memory_order_relaxed);
    return counts;
}
