// The configured parameters, in file order, each with its prepared read
// request frame.
#pragma once

#include <stdint.h>

#include "passthru/read_memory.h"

// Name and expression keep at most this many characters.
const int kParameterTextMax = 254;
// Their fields: the text and its terminator; the name's has one byte more,
// 256 in all.
const int kParameterNameSize = kParameterTextMax + 2;
const int kParameterExpressionSize = kParameterTextMax + 1;

struct LogParameter {
    char name[kParameterNameSize];
    int32_t address;
    uint8_t size;
    char expression[kParameterExpressionSize];
    int32_t rate;
    double lastValue;
    PASSTHRU_MSG readRequest;
    // Kept by the row loop: answered once a positive reply has come; its
    // requests have got no reply since missingSince; named once the console has said so; notice is
    // a line the console owes after the row (see sampling_loop.h).
    bool answered; // a positive reply has come in this run
    bool missing;
    bool named;
    uint8_t notice;
    uint32_t missingSince;
};

struct ParameterTable {
    LogParameter *records;
    uint32_t count;
    uint32_t capacity = 0; // records allocated; at least count
};

// Appends one parameter and builds its request. The texts are copied, at most
// kParameterTextMax characters each. 0, or -1 when the table cannot grow (the
// table is then unchanged): out of memory, or a size past what a count or an
// allocation can hold.
int AddParameter(ParameterTable *table, const char *name, int32_t address, uint8_t size,
                 const char *expression, int32_t rate);

// Releases the storage; the table is empty afterwards.
void ReleaseParameterTable(ParameterTable *table);
