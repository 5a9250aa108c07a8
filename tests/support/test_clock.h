// The clocks of the tests: the system's monotonic clock, and a fake one that
// the logger's tick and sleep sources can read instead (SetTickSource,
// SetSleepSource), so that a test decides what time it is and no test
// sleeps in real time to see the logger wait.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

// The system's monotonic clock in microseconds.
int64_t MonotonicMicroseconds();

// The fake clock. Read n (from 1) gives ticks[n - 1] while there are ticks
// (the last one repeated after them); with no ticks it gives now, and moves
// now on by step. A sleep is noted and moves now on by its length.
struct FakeClock {
    std::vector<uint32_t> ticks;
    uint32_t now;
    uint32_t step;
    size_t reads;
    std::vector<uint32_t> sleeps; // every sleep asked for, in ms, in order
    // Called at each read, before its value is chosen, with the read's
    // number: lets a test act at a given moment (stop the run, say).
    void (*onRead)(size_t read);
};

// The one fake clock; ResetFakeClock puts it back to 0, no ticks, no step.
extern FakeClock gFakeClock;
void ResetFakeClock();

// Reads ticks start + step, start + 2 step, ... for reads 1 to count.
void FakeTicksEvery(uint32_t start, uint32_t step, size_t count);

// The tick source and the sleep source over the fake clock.
uint32_t FakeClockTick();
void FakeClockSleep(uint32_t milliseconds);
