// Text for the call trace: one line per entry-point call, built in a fixed
// buffer. sim/README.md describes the line format, which tests rely on.
#pragma once

#include <stddef.h>

#include "j2534/j2534.h"

const size_t kTraceTextCapacity = 16384;
// Data bytes shown per record; longer records end in " ...".
const unsigned long kTraceRecordBytes = 12;

struct TraceText {
    char text[kTraceTextCapacity];
    size_t length;
    bool on; // off: appends do nothing, as when no trace file is written
};

void TraceClear(TraceText *trace, bool on);

// printf-style append; a line that outgrows the buffer ends in "...".
#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((format(printf, 2, 3)))
#endif
void TraceAppend(TraceText *trace, const char *format, ...);

// "[proto=5 flags=0x0 size=12 data=00 00 07 E0 ...]", or "null". flags is the
// record's TxFlags for records passed in, RxStatus for records handed back.
void TraceAppendRecord(TraceText *trace, const PASSTHRU_MSG *msg, unsigned long flags);

// text in double quotes, at most max characters, with \" \\ and \xNN escapes.
void TraceAppendQuoted(TraceText *trace, const char *text, size_t max);
