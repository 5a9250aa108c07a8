// The virtual ECU's operating-system services on Windows.
#include "sim_platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Gets the clock from the performance counter, the sleep from Sleep and the working directory from
// the ANSI call, fitting each value to the range the Windows call takes.
int64_t MonotonicMicroseconds() {
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    // Split so that counter * 1000000 cannot overflow after long uptimes.
    int64_t seconds = counter.QuadPart / frequency.QuadPart;
    int64_t rest = counter.QuadPart % frequency.QuadPart;
    return seconds * 1000000 + rest * 1000000 / frequency.QuadPart;
}

void SleepMicroseconds(int64_t microseconds) {
    if (microseconds <= 0) {
        return;
    }
    int64_t milliseconds = (microseconds + 999) / 1000;
    // Capped before the cast to 32 bits, which would otherwise drop the high bits; the cap also
    // stays below INFINITE (0xFFFFFFFF), which would never wake.
    if (milliseconds > 0x7FFFFFFF) {
        milliseconds = 0x7FFFFFFF;
    }
    Sleep(static_cast<DWORD>(milliseconds));
}

int WorkingDirectory(char *buffer, size_t capacity) {
    if (capacity == 0 || capacity > 0x7FFFFFFF) {
        return -1;
    }
    DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(capacity), buffer);
    // For a buffer that is too small the call returns the size needed, terminator included, so
    // only a length below capacity means the path was stored.
    if (length == 0 || length >= capacity) {
        return -1;
    }
    return 0;
}
