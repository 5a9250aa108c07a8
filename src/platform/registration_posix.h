// The J2534 registration files of Linux and macOS: ~/.passthru/*.json, one
// object per device with the string fields NAME, VENDOR and FUNCTION_LIB.
#pragma once

#include <stddef.h>

// Results of ReadRegistration besides 0.
const int kRegistrationOther = 1;    // not valid, or another device: pass over
const int kRegistrationRefused = -1; // this device, but its path is unusable

// Reads one registration file's text. 0 when it registers deviceKey (vendor,
// " - ", name) with an absolute path, or one starting "~/" for home; the path
// is then written, terminated, into path.
int ReadRegistration(const char *text, size_t length, const char *deviceKey, const char *home,
                     char *path, size_t capacity);
