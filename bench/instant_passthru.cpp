/*
 * Plays a J2534 interface without hardware: FillInstantApi places these functions in a
 * PassThruApi, and the code being timed calls them through it. Writes and reads raise counters,
 * which a caller can clear with ResetInstantCounts before a run and compare afterwards with the
 * exchanges it expects. The replies are built from one running value. This state is plain
 * file-level data without locking, so calls must come from one thread at a time.
 */
#include "instant_passthru.h"

#include <stdio.h>

namespace {

uint64_t gWrites = 0;
uint64_t gReads = 0;
// ResetInstantCounts leaves this alone, so the readings carry on from one benchmark to the next.
uint32_t gRaw = 0;

// The ECU's reply identifier: the request's 0x7E0 plus 8.
const unsigned char kReplyId[4] = {0x00, 0x00, 0x07, 0xE8};

long J2534_API InstantOpen(void *name, unsigned long *deviceId) {
    (void)name;
    *deviceId = 1;
    return STATUS_NOERROR;
}

long J2534_API InstantClose(unsigned long deviceId) {
    (void)deviceId;
    return STATUS_NOERROR;
}

// The benchmarks skip this call and pass channel 2 directly, which works because no function here
// checks its channelId.
long J2534_API InstantConnect(unsigned long deviceId, unsigned long protocolId, unsigned long flags,
                              unsigned long baudRate, unsigned long *channelId) {
    (void)deviceId;
    (void)protocolId;
    (void)flags;
    (void)baudRate;
    *channelId = 2;
    return STATUS_NOERROR;
}

long J2534_API InstantDisconnect(unsigned long channelId) {
    (void)channelId;
    return STATUS_NOERROR;
}

// Accepts the one request; the count stays 1.
long J2534_API InstantWrite(unsigned long channelId, PASSTHRU_MSG *messages, unsigned long *count,
                            unsigned long timeout) {
    (void)channelId;
    (void)messages;
    (void)count;
    (void)timeout;
    gWrites += 1;
    return STATUS_NOERROR;
}

// One positive reply with two memory bytes; the value changes on every read
// so that no conversion sees the same input twice in a row.
long J2534_API InstantRead(unsigned long channelId, PASSTHRU_MSG *records, unsigned long *count,
                           unsigned long timeout) {
    (void)channelId;
    (void)timeout;
    // Counted before the capacity check, so a call with no room for a record counts as a read too.
    gReads += 1;
    if (*count == 0) {
        return ERR_BUFFER_EMPTY;
    }
    // 97 shares no factor with 65536, so every 16-bit value comes up before one repeats. After
    // 65475 the sum 65572 wraps to 36.
    gRaw = (gRaw + 97) & 0xFFFF;
    PASSTHRU_MSG *reply = &records[0];
    reply->DataSize = 8;
    for (int i = 0; i < 4; i++) {
        reply->Data[i] = kReplyId[i];
    }
    reply->Data[4] = 3; // service byte and two memory bytes follow
    // Service 0x23, read memory by address, plus 0x40 for a positive reply.
    reply->Data[5] = 0x63;
    // High byte first: a reading of 485 goes out as 0x01, 0xE5.
    reply->Data[6] = (unsigned char)(gRaw >> 8);
    reply->Data[7] = (unsigned char)gRaw;
    *count = 1;
    return STATUS_NOERROR;
}

long J2534_API InstantStartFilter(unsigned long channelId, unsigned long filterType,
                                  PASSTHRU_MSG *mask, PASSTHRU_MSG *pattern,
                                  PASSTHRU_MSG *flowControl, unsigned long *filterId) {
    (void)channelId;
    (void)filterType;
    (void)mask;
    (void)pattern;
    (void)flowControl;
    *filterId = 3;
    return STATUS_NOERROR;
}

long J2534_API InstantIoctl(unsigned long channelId, unsigned long ioctlId, void *input,
                            void *output) {
    (void)channelId;
    (void)ioctlId;
    (void)input;
    (void)output;
    return STATUS_NOERROR;
}

} // namespace

// Postfix order: with x = 64 the last one divides 64 by 128 and multiplies by 14.7, giving 7.35.
// The size 6 is repeated in the i % 6 picks and in the range of BM_EvaluateExpression, so change
// them together.
const char *const kExampleExpressions[6] = {
    "x", "x,4,/", "x,40,-", "100,x,*,255,/", "x,0.5,*,10,+", "14.7,x,128,/,*",
};

void FillInstantApi(PassThruApi *api) {
    api->PassThruOpen = InstantOpen;
    api->PassThruConnect = InstantConnect;
    api->PassThruDisconnect = InstantDisconnect;
    api->PassThruClose = InstantClose;
    api->PassThruWriteMsgs = InstantWrite;
    api->PassThruStartMsgFilter = InstantStartFilter;
    api->PassThruReadMsgs = InstantRead;
    api->PassThruIoctl = InstantIoctl;
    api->PassThruSetProgrammingVoltage = nullptr; // never called
}

void ResetInstantCounts() {
    gWrites = 0;
    gReads = 0;
}

uint64_t InstantWriteCount() {
    return gWrites;
}

uint64_t InstantReadCount() {
    return gReads;
}

// Addresses step by the size of 2, so neighbours touch without overlapping: 0x1A0, 0x1A2, 0x1A4.
int FillExampleTable(ParameterTable *table, uint32_t count, int32_t rate) {
    for (uint32_t i = 0; i < count; i++) {
        char name[32];
        snprintf(name, sizeof name, "Param%u", (unsigned)i);
        const char *expression = kExampleExpressions[i % 6];
        if (AddParameter(table, name, (int32_t)(0x1A0 + 2 * i), 2, expression, rate) != 0) {
            return -1;
        }
    }
    return 0;
}
