// The tick and sleep that the logger reads, with the sources tests put in
// their place; the same on every platform, over the system's own clock and
// sleep (system_time.h).
#include "platform/platform.h"
#include "platform/system_time.h"

static TickSource gTickSource = nullptr;
static SleepSource gSleepSource = nullptr;

uint32_t TickMilliseconds() {
    return gTickSource != nullptr ? gTickSource() : SystemMilliseconds();
}

void SetTickSource(TickSource source) {
    gTickSource = source;
}

void SetSleepSource(SleepSource source) {
    gSleepSource = source;
}

void SleepMilliseconds(uint32_t milliseconds) {
    if (gSleepSource != nullptr) {
        gSleepSource(milliseconds);
        return;
    }
    SystemSleep(milliseconds);
}
