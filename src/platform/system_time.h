// What each platform file gives time_sources.cpp beside SystemMilliseconds
// (platform.h): the system's own sleep, which no test replaces.
#pragma once

#include <stdint.h>

void SystemSleep(uint32_t milliseconds);
