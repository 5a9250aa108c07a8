// The few operating-system services the virtual ECU needs: a monotonic clock,
// a sleep and the working directory. One implementation per platform
// (sim_platform_posix.cpp, sim_platform_win32.cpp).
#pragma once

#include <stddef.h>
#include <stdint.h>

// Microseconds from an arbitrary fixed origin; never goes backwards.
int64_t MonotonicMicroseconds();

// Sleeps about this long without using the processor. Windows rounds up to
// whole milliseconds (and its timer ticks coarser); a signal may cut it short,
// so callers recheck the clock.
void SleepMicroseconds(int64_t microseconds);

// The working directory, terminated. 0, or -1 when it cannot be read or does
// not fit.
int WorkingDirectory(char *buffer, size_t capacity);
