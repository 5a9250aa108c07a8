// Finds the J2534 library registered for the OpenPort 2.0 and loads it.
#pragma once

#include "passthru/passthru_api.h"
#include "platform/platform.h"

// The device's registration key: vendor, " - ", device name.
const char kDeviceKey[] = "Tactrix Inc. - OpenPort 2.0 J2534 ISO/CAN/VPW/PWM";

// 0 when the library is loaded and api filled, -1 otherwise. Prints nothing.
// A library that lacks an entry point the logger calls is refused, since
// calling it would crash; PassThruSetProgrammingVoltage, never called, may be
// absent.
int LoadPassThruLibrary(PassThruApi *api);

// The same for a library at a known path (tests).
int LoadPassThruLibraryFrom(const PathChar *path, PassThruApi *api);
