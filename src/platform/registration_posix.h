// The J2534 registration files of Linux and macOS: ~/.passthru/*.json, one
// object per device with the string fields NAME, VENDOR and FUNCTION_LIB.
#pragma once

#include <stddef.h>

// What one registration file says about the device: the caller goes on to
// the next file only for kRegistrationOther.
enum RegistrationResult {
    kRegistrationFound = 0,
    kRegistrationRefused = -1, // this device, but its path is unusable
    kRegistrationOther = -2,   // not valid, or another device: pass over
};

// Reads one registration file's text. kRegistrationFound when it registers
// deviceKey (vendor, " - ", name) with an absolute path, or one starting "~/"
// for home; the path is then written, terminated, into path.
RegistrationResult ReadRegistration(const char *text, size_t length, const char *deviceKey,
                                    const char *home, char *path, size_t capacity);
