/*
 * Supplies real monotonic time and a scripted clock whose whole state is the global gFakeClock.
 * Reads and sleeps both change that state, so a test resets it before setting up its own ticks or
 * step.
 */
#include "test_clock.h"

#include <time.h>

FakeClock gFakeClock;

int64_t MonotonicMicroseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

void ResetFakeClock() {
    gFakeClock.ticks.clear();
    gFakeClock.now = 0;
    gFakeClock.step = 0;
    gFakeClock.reads = 0;
    gFakeClock.sleeps.clear();
    gFakeClock.onRead = nullptr;
}

void FakeTicksEvery(uint32_t start, uint32_t step, size_t count) {
    gFakeClock.ticks.clear();
    for (size_t i = 1; i <= count; i++) {
        gFakeClock.ticks.push_back(start + step * (uint32_t)i);
    }
}

uint32_t FakeClockTick() {
    gFakeClock.reads += 1;
    if (gFakeClock.onRead != nullptr) {
        gFakeClock.onRead(gFakeClock.reads);
    }
    if (!gFakeClock.ticks.empty()) {
        size_t last = gFakeClock.ticks.size();
        // reads is already counted, so it starts at 1: with ticks {10, 20}, reads 1, 2 and 3 give
        // 10, 20 and 20.
        return gFakeClock.ticks[(gFakeClock.reads < last ? gFakeClock.reads : last) - 1];
    }
    uint32_t tick = gFakeClock.now;
    gFakeClock.now += gFakeClock.step;
    return tick;
}

void FakeClockSleep(uint32_t milliseconds) {
    gFakeClock.sleeps.push_back(milliseconds);
    // Shows in later reads only while ticks is empty.
    gFakeClock.now += milliseconds;
}
