// Arbitrary registration files (~/.passthru/*.json): no crash, and a path
// handed back only when it is terminated, fits the buffer and is absolute.
// Each input is read with the logger's buffer size, then with buffers of
// exactly the path's size and one byte less, then with tiny ones.
//
// Input layout: the file's bytes, given with their length and no terminator.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_check.h"
#include "passthru/library_loader.h"
#include "platform/platform.h"
#include "platform/registration_posix.h"

namespace {

// Absolute, as the logger's home folder is, so "~/" paths come out absolute.
const char kHome[] = "/home/driver";

struct Reading {
    int result;
    char *path; // a block of exactly the capacity, so ASan sees any overrun
    size_t capacity;
};

Reading Read(const uint8_t *data, size_t size, size_t capacity) {
    Reading reading;
    reading.capacity = capacity;
    reading.path = (char *)malloc(capacity);
    FUZZ_REQUIRE(reading.path != nullptr || capacity == 0);
    if (capacity > 0) {
        memset(reading.path, 'Z', capacity); // no terminator unless one is written
    }
    reading.result =
        ReadRegistration((const char *)data, size, kDeviceKey, kHome, reading.path, capacity);
    FUZZ_REQUIRE(reading.result == 0 || reading.result == kRegistrationOther ||
                 reading.result == kRegistrationRefused);
    if (reading.result == 0) {
        FUZZ_REQUIRE(memchr(reading.path, '\0', capacity) != nullptr);
        FUZZ_REQUIRE(reading.path[0] == '/');
    }
    return reading;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reading full = Read(data, size, kLibraryPathCapacity);

    if (full.result == 0) {
        size_t needed = strlen(full.path) + 1;
        Reading exact = Read(data, size, needed);
        FUZZ_REQUIRE(exact.result == 0);
        FUZZ_REQUIRE(strcmp(exact.path, full.path) == 0);
        free(exact.path);

        Reading oneShort = Read(data, size, needed - 1);
        FUZZ_REQUIRE(oneShort.result == kRegistrationRefused);
        free(oneShort.path);
    }

    // Whether the file registers this device does not depend on the buffer;
    // only whether its path fits does. "/" and its terminator need two bytes.
    for (size_t capacity = 0; capacity <= 3; capacity++) {
        Reading tiny = Read(data, size, capacity);
        FUZZ_REQUIRE((tiny.result == kRegistrationOther) == (full.result == kRegistrationOther));
        if (capacity < 2) {
            FUZZ_REQUIRE(tiny.result != 0);
        }
        free(tiny.path);
    }

    free(full.path);
    return 0;
}
