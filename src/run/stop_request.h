// The stop request: set once by the interrupt handler, read by the row loop.
#pragma once

#include <atomic>

// 0 while logging, 1 once a stop was requested. Lock-free, so the handler may
// store it while the main thread reads it.
extern std::atomic<int> StopFlag;
static_assert(std::atomic<int>::is_always_lock_free, "StopFlag must be lock-free");

// The interrupt handler: sets StopFlag and nothing else.
void OnInterrupt(int signalNumber);
