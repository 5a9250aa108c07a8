// One read-memory exchange on the CAN channel: the request written, the reads
// that wait for its reply, and, when the reply misses its time, the wait for
// it up to a bound and the emptying of the receive queue.
//
// A reply carries no address, so a reply is this request's only while no
// other request is outstanding. An exchange reads until it has its reply
// (positive, or a final negative one) or its deadline, kExchangeTimeoutMs
// after the write, has passed; a read that brings only other frames
// (broadcasts, transmit echoes) or a response pending (7F 23 78) is followed
// by another for the time left. Without a reply by then it waits on, sending
// nothing, up to kReplyBoundMs after the write (kPendingBoundMs after the
// latest response pending), with reads that ask for one record, so that a
// driver returns as soon as the reply is there; a reply that comes in that
// time is this request's. Then it empties the receive queue, and only then
// can the next request go out. A reply later than the bound cannot be told
// from a later request's reply, except by its order: right after a missed
// exchange, the first reply counts only when no other comes within one more
// deadline; when one does, the first was the missed request's, overdue, and
// the later one is this request's (a positive or a negative one). A reply
// later than the bound that comes after the next request's own, or meets a
// later request, is taken for that request's.
//
// Once the ECU has been silent long enough for the console to name it
// (ReadWatch::probing), a request that misses its deadline is left
// outstanding instead of waited for: the exchanges after it write nothing
// and read for its reply, one deadline each, until the reply comes (it is
// the earlier request's, ExchangeResult::forEarlier) or the bound passes. So
// a silent ECU is polled at the pace of the deadline, still with at most one
// request outstanding.
//
// A normal exchange, whose reply comes within its first read, is one write
// and one read.
#pragma once

#include <stdint.h>

#include "passthru/passthru_api.h"
#include "platform/platform.h"

// Records in the receive area; an exchange asks for at most ten.
const uint32_t kReceiveAreaRecords = 10;

struct ReceiveArea {
    PASSTHRU_MSG records[kReceiveAreaRecords];
};

// How long after its write a request's reply may still come: diagnostic
// ECUs answer within 50 ms, and 1 s covers one twenty times slower.
const uint32_t kReplyBoundMs = 1000;
// After a response pending the final reply may take this long (the
// extended response time of the diagnostic standards).
const uint32_t kPendingBoundMs = 5000;
// A read of the late wait that returns at once with nothing (before half its
// timeout) is made again this much later.
const uint32_t kLatePollMs = 10;

// What the reads of the channel have been doing, across exchanges, on the
// exchange's clock. StartReadWatch sets it up before the first exchange.
struct ReadWatch {
    bool failing;          // the latest call failed, and none has worked since
    uint32_t failingSince; // when the first call of that run of failures began
    uint32_t quietSince;   // since when no positive reply has come (see replied)
    bool replied;          // the latest exchange had a positive reply
    uint32_t now;          // when the latest exchange ended, or began when it replied
    bool missed;           // the latest request got no reply in its whole wait
    // Set by the caller once the console has named the ECU silent: a missed
    // request is left outstanding (see above).
    bool probing;
    bool outstanding;          // a request written is still owed its reply
    uint32_t outstandingUntil; // until then
};

// What one exchange brought.
struct ExchangeResult {
    bool replied; // a positive reply came; rawValue holds it
    // The reply is the outstanding request's, written by an earlier exchange.
    bool forEarlier;
    // This exchange's request is left outstanding (probing).
    bool leftOutstanding;
    // The request got no reply at all, positive or negative, in its wait.
    bool missed;
    // A write or read failed with a status that means the interface is gone:
    // anything but success, timeout, buffer empty and buffer overflow.
    bool callFailed;
    uint32_t rawValue; // at most 65535
};

// One request and its reply. The request is written as it stands, with a
// count of 1; the first reads ask for one more record than the write left in
// the count (at most kReceiveAreaRecords), the reads of the late wait for
// one, and each read prepares its records first. A read that hands back
// nothing before the deadline is waited out, so that a dead interface is
// polled no faster than once per deadline. After a write that failed, or a
// read that failed in the late wait, there is no late wait: the interface
// is not working. Within one read the last positive reply wins. Records of a
// failed read are never looked at; those handed back with
// ERR_BUFFER_OVERFLOW are used like any others. The watch, when given, is
// brought up to date.
void RunReadExchange(const PassThruApi *api, unsigned long channelId, PASSTHRU_MSG *request,
                     ReceiveArea *area, ReadWatch *watch, ExchangeResult *result);

// No call has failed and no reply has come yet, as of now.
void StartReadWatch(ReadWatch *watch);

// Whether the calls have failed without a break for at least ms: failed
// writes and failed reads, until a read works after a write that worked (or
// hands back a record).
bool ReadsFailedFor(const ReadWatch *watch, uint32_t ms);

// Whether calls work but no positive reply has come for at least ms.
bool EcuSilentFor(const ReadWatch *watch, uint32_t ms);

// The clock of the exchanges' deadlines: the system's, whatever the row tick,
// since the waits are real. Tests replace it; null restores the system's.
void SetExchangeClock(TickSource source);
