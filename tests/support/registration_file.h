// The Linux registration of a J2534 library: one JSON object per file in
// HOME/.passthru, with the fields NAME, VENDOR and FUNCTION_LIB, e.g.
//   {"NAME": "OpenPort 2.0 J2534 ISO/CAN/VPW/PWM", "VENDOR": "Tactrix Inc.",
//    "FUNCTION_LIB": "/usr/lib/libvecu.so"}
// (on one line). Every harness that registers a library writes it here.
#pragma once

#include <string>

// The device the logger looks for.
extern const char kCableVendor[];
extern const char kCableName[];

// One registration record, ending "\n", for the tests of the reader: the
// texts go between the quotes as they are, unescaped, so that a test can put
// JSON escapes in them ("/x\\u0000.so").
std::string RegistrationJson(const char *vendor, const char *name, const std::string &library);

// Writes home/.passthru/fileName registering library (any path, escaped as
// JSON wants) for the cable, making home/.passthru when it is missing (home
// itself must exist). 0, or -1 (also for a path that is not UTF-8).
int WriteRegistration(const char *home, const char *fileName, const std::string &library);
