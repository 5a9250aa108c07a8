/*
 * Builds the text of one call's trace line in a fixed buffer. The record and quoted-text writers
 * are runs of small TraceAppend calls, so the bounds check and the cut to "..." live in that one
 * function. TraceClear has to come first, because the appends rely on a set switch, length and
 * terminator.
 */
#include "trace.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

void TraceClear(TraceText *trace, bool on) {
    trace->text[0] = '\0';
    trace->length = 0;
    trace->on = on;
}

void TraceAppend(TraceText *trace, const char *format, ...) {
    if (!trace->on) {
        return;
    }
    size_t room = kTraceTextCapacity - trace->length;
    // One byte of room is the terminator's, so a full or already cut line takes no more.
    if (room <= 1) {
        return;
    }
    va_list args;
    va_start(args, format);
    int written = vsnprintf(trace->text + trace->length, room, format, args);
    va_end(args);
    if (written < 0) {
        trace->text[trace->length] = '\0';
        return;
    }
    if (static_cast<size_t>(written) < room) {
        trace->length += static_cast<size_t>(written);
        return;
    }
    // The copy puts three dots at 16380 to 16382 and the terminator at 16383, the last byte of the
    // buffer.
    trace->length = kTraceTextCapacity - 1;
    memcpy(trace->text + trace->length - 3, "...", 4);
}

void TraceAppendRecord(TraceText *trace, const PASSTHRU_MSG *msg, unsigned long flags) {
    if (!trace->on) {
        return;
    }
    if (msg == nullptr) {
        TraceAppend(trace, "null");
        return;
    }
    TraceAppend(trace, "[proto=%lu flags=0x%lX size=%lu data=", msg->ProtocolID, flags,
                msg->DataSize);
    // A record of 12 bytes is shown whole; one of 13 shows 12 and " ...".
    unsigned long shown = msg->DataSize < kTraceRecordBytes ? msg->DataSize : kTraceRecordBytes;
    for (unsigned long i = 0; i < shown; ++i) {
        TraceAppend(trace, "%s%02X", i == 0 ? "" : " ", msg->Data[i]);
    }
    TraceAppend(trace, "%s]", msg->DataSize > shown ? " ..." : "");
}

void TraceAppendQuoted(TraceText *trace, const char *text, size_t max) {
    TraceAppend(trace, "\"");
    for (size_t i = 0; i < max && text[i] != '\0'; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            TraceAppend(trace, "\\%c", c);
        } else if (c < 0x20 || c >= 0x7F) {
            TraceAppend(trace, "\\x%02X", c);
        } else {
            TraceAppend(trace, "%c", c);
        }
    }
    TraceAppend(trace, "\"");
}
