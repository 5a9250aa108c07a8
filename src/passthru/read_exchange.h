// One read-memory exchange on the CAN channel: the request written, the reads
// that wait for its reply, and, when the reply missed its time, a bounded wait
// for it and the emptying of the receive queue.
//
// A reply carries no address, so a reply is this request's only while no
// other request is outstanding: an exchange never lets a reply meant for it
// be taken by the next one. It reads until it has its reply (positive or
// negative) or its deadline, kExchangeTimeoutMs after the write, has passed;
// a read that brings only other frames (broadcasts, transmit echoes) is
// followed by another for the time left. Without a positive reply by the
// deadline it waits up to kLateReplyWaitMs more for a late one, sending
// nothing, and then empties the receive queue, so that nothing left over can
// be taken by another parameter. A normal exchange, whose reply comes within
// its first read, is one write and one read.
#pragma once

#include <stdint.h>

#include "passthru/passthru_api.h"
#include "platform/platform.h"

// Records in the receive area; an exchange asks for at most ten.
const uint32_t kReceiveAreaRecords = 10;

struct ReceiveArea {
    PASSTHRU_MSG records[kReceiveAreaRecords];
};

// How long an exchange waits for a late reply after its deadline: diagnostic
// ECUs answer within 50 ms, so an ECU four times slower still has its value
// in its own column.
const uint32_t kLateReplyWaitMs = 100;

// What the reads of the channel have been doing, across exchanges, on the
// exchange's clock. StartReadWatch sets it up before the first exchange.
struct ReadWatch {
    bool failing;          // the latest read failed
    uint32_t failingSince; // when the first read of that run of failures began
    uint32_t quietSince;   // since when no positive reply has come (see replied)
    bool replied;          // the latest exchange had a positive reply
    uint32_t now;          // when the latest exchange ended, or began when it replied
};

// What one exchange brought.
struct ExchangeResult {
    bool replied;      // a positive reply came; rawValue holds it
    uint32_t rawValue; // at most 65535
    // A write or read failed with a status that means the interface is gone:
    // anything but success, timeout, buffer empty and buffer overflow.
    bool callFailed;
};

// One request and its reply. The request is written as it stands, with a
// count of 1; each read asks for one more record than the write left in the
// count (at most kReceiveAreaRecords) and prepares them first. A read that
// hands back nothing before its time is waited out, so that a dead interface
// is polled no faster than an ECU that does not answer. Within one read the
// last positive reply wins. Records of a failed read are never looked at;
// those handed back with ERR_BUFFER_OVERFLOW are used like any others. The
// watch, when given, is brought up to date.
void RunReadExchange(const PassThruApi *api, unsigned long channelId, PASSTHRU_MSG *request,
                     ReceiveArea *area, ReadWatch *watch, ExchangeResult *result);

// No read has failed and no reply has come yet, as of now.
void StartReadWatch(ReadWatch *watch);

// Whether the reads have failed without a break for at least ms.
bool ReadsFailedFor(const ReadWatch *watch, uint32_t ms);

// Whether reads work but no positive reply has come for at least ms.
bool EcuSilentFor(const ReadWatch *watch, uint32_t ms);

// The clock of the exchanges' deadlines: the system's, whatever the row tick,
// since the waits are real. Tests replace it; null restores the system's.
void SetExchangeClock(TickSource source);
