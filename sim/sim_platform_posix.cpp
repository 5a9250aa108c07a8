// The virtual ECU's operating-system services on Linux and macOS.
#include "sim_platform.h"

#include <time.h>
#include <unistd.h>

// Gets the clock, the sleep and the working directory from POSIX calls, converting between int64_t
// microseconds and the seconds and nanoseconds of a timespec.
int64_t MonotonicMicroseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void SleepMicroseconds(int64_t microseconds) {
    if (microseconds <= 0) {
        return;
    }
    struct timespec duration;
    duration.tv_sec = static_cast<time_t>(microseconds / 1000000);
    // nanosleep refuses a tv_nsec of a full second or more, so only the remainder goes here:
    // 1500000 us becomes 1 s and 500000000 ns.
    duration.tv_nsec = static_cast<long>(microseconds % 1000000) * 1000;
    nanosleep(&duration, nullptr);
}

int WorkingDirectory(char *buffer, size_t capacity) {
    if (capacity == 0 || getcwd(buffer, capacity) == nullptr) {
        return -1;
    }
    return 0;
}
