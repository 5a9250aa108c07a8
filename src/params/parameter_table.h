// The configured parameters, in file order, each with its prepared read
// request frame.
#pragma once

#include <stdint.h>

#include "passthru/j2534.h"

// Name and expression keep at most this many characters.
const int kParameterTextMax = 254;

// CAN identifier that the ECU listens on for requests.
const uint32_t kRequestCanId = 0x7E0;
// Service: read memory by address.
const unsigned char kReadMemoryService = 0x23;
// The request's address field holds 24 bits.
const int32_t kAddressMax = 0xFFFFFF;

struct LogParameter {
    char name[256];
    int32_t address;
    uint8_t size;
    char expression[255];
    int32_t rate;
    double lastValue;
    PASSTHRU_MSG ReadRequest;
};

struct ParameterTable {
    LogParameter *records;
    uint32_t count;
};

// Appends one parameter and builds its request. The texts are copied, at most
// kParameterTextMax characters each. 0, or -1 when the table cannot grow (the
// table is then unchanged).
int AddParameter(ParameterTable *table, const char *name, int32_t address, uint8_t size,
                 const char *expression, int32_t rate);

// Releases the storage; the table is empty afterwards.
void ReleaseParameterTable(ParameterTable *table);
