#include "passthru/read_exchange.h"

#include <string.h>

#include "passthru/read_memory.h"

namespace {

TickSource gExchangeClock = SystemMilliseconds;

// In rising order of what a read brought; a final reply ends the waiting.
enum ReadOutcome {
    kReadFailed,
    kReadNothing,
    kReadOthers,
    kReadPending,
    kReadNegative,
    kReadPositive
};

// What a read or write of a working interface may return; anything else
// means the interface is gone. An overflow only says that the driver's queue
// lost frames: the records handed back are good.
bool IsWorkingStatus(long status) {
    return status == STATUS_NOERROR || status == ERR_TIMEOUT || status == ERR_BUFFER_EMPTY ||
           status == ERR_BUFFER_OVERFLOW;
}

bool IsFinal(ReadOutcome outcome) {
    return outcome == kReadPositive || outcome == kReadNegative;
}

// A count from the library, bounded whatever it says.
unsigned long BoundedCount(unsigned long count, unsigned long limit) {
    return count > limit ? limit : count;
}

// Milliseconds from now to a deadline on the same wrapping clock; 0 once it
// has passed.
uint32_t TimeLeft(uint32_t deadline, uint32_t now) {
    int32_t left = (int32_t)(deadline - now);
    return left > 0 ? (uint32_t)left : 0;
}

uint32_t Later(uint32_t a, uint32_t b) {
    return (int32_t)(b - a) > 0 ? b : a;
}

struct Exchange {
    const PassThruApi *api;
    unsigned long channelId;
    ReceiveArea *area;
    ReadWatch *watch;
    ExchangeResult *result;
    bool wrote; // the request's write worked
    // Right after a missed exchange the first reply may be the missed
    // request's, overdue: a later one is this request's.
    bool afterMiss;
};

void NoteFailure(ReadWatch *watch, uint32_t callStart) {
    if (watch != nullptr && !watch->failing) {
        watch->failing = true;
        watch->failingSince = callStart;
    }
}

// A read that worked after a write that worked, or that brought a record:
// an empty read alone proves nothing (a driver whose writes fail may still
// wait out its reads).
void NoteWorking(ReadWatch *watch) {
    if (watch != nullptr && watch->failing) {
        // The ECU's silence counts from when it can be heard again.
        watch->failing = false;
        watch->quietSince = gExchangeClock();
    }
}

// One read of `asked` freshly prepared records; readStart is when it began,
// as near as the clock was last read.
inline ReadOutcome ReadOnce(Exchange *exchange, unsigned long asked, unsigned long timeoutMs,
                            uint32_t readStart) {
    PASSTHRU_MSG *records = exchange->area->records;
    for (unsigned long i = 0; i < asked; i++) {
        memset(&records[i], 0, sizeof records[i]);
        records[i].ProtocolID = CAN;
    }
    unsigned long count = asked;
    long status = exchange->api->PassThruReadMsgs(exchange->channelId, records, &count, timeoutMs);
    if (!IsWorkingStatus(status)) {
        // A failed read hands back nothing, whatever its count (a gone
        // interface leaves the count as it was asked).
        NoteFailure(exchange->watch, readStart);
        exchange->result->callFailed = true;
        return kReadFailed;
    }
    // Records past those asked for were not prepared by this read and may
    // hold an earlier read's replies, or nothing ever written. An empty
    // buffer hands back nothing.
    count = status != ERR_BUFFER_EMPTY ? BoundedCount(count, asked) : 0;
    if (exchange->wrote || count > 0) {
        NoteWorking(exchange->watch);
    }
    ReadOutcome outcome = count == 0 ? kReadNothing : kReadOthers;
    for (unsigned long i = 0; i < count; i++) {
        uint32_t raw = 0;
        if (DecodeReadReply(&records[i], &raw)) {
            exchange->result->replied = true;
            exchange->result->rawValue = raw;
            outcome = kReadPositive;
        } else if (IsNegativeReadReply(&records[i])) {
            if (exchange->afterMiss) {
                // The later reply is this request's, even a negative one.
                exchange->result->replied = false;
                exchange->result->rawValue = 0;
                outcome = kReadNegative;
            } else if (outcome < kReadNegative) {
                outcome = kReadNegative;
            }
        } else if (outcome < kReadPending && IsResponsePending(&records[i])) {
            outcome = kReadPending;
        }
    }
    return outcome;
}

// Whatever is left belongs to a request whose wait is over, or to nobody:
// the next request must find none of it.
void ClearReceived(const PassThruApi *api, unsigned long channelId) {
    api->PassThruIoctl(channelId, CLEAR_RX_BUFFER, nullptr, nullptr);
}

// The wait for a reply that missed its deadline, up to *bound (moved on by a
// response pending): reads of one record, so that a driver returns at the
// reply; a read that returns at once with nothing is made again kLatePollMs
// later. Ends at a final reply, at the bound, or at a failed read. The first
// read waits firstMs (the bound from the deadline, whatever the clock's
// last millisecond said), later ones the time left.
// The exchange is passed by value, so that the hot path's stays in registers.
ReadOutcome AwaitReply(Exchange exchange, uint32_t *bound, uint32_t now, uint32_t firstMs) {
    for (uint32_t left = firstMs;; left = TimeLeft(*bound, now)) {
        if (left == 0) {
            return kReadNothing;
        }
        ReadOutcome outcome = ReadOnce(&exchange, 1, left, now);
        if (IsFinal(outcome) || outcome == kReadFailed) {
            return outcome;
        }
        uint32_t at = gExchangeClock();
        if (outcome == kReadPending) {
            *bound = Later(*bound, at + kPendingBoundMs);
        }
        if (outcome == kReadNothing) {
            // A read that waited its time ends the wait, whatever a coarse
            // clock (Windows ticks by 16 ms) makes of it; one that returned
            // at once is made again.
            if (at - now >= left / 2 && at != now) {
                return kReadNothing;
            }
            uint32_t rest = TimeLeft(*bound, at);
            SleepMilliseconds(rest < kLatePollMs ? rest : kLatePollMs);
            at = gExchangeClock();
        }
        now = at;
    }
}

// Probing: the request of an earlier exchange is still owed its reply. This
// exchange writes nothing and reads for that reply for one deadline, or
// until the request's bound.
void AwaitOutstanding(Exchange exchange, uint32_t start) {
    ReadWatch *watch = exchange.watch;
    uint32_t deadline = start + (uint32_t)kExchangeTimeoutMs;
    if ((int32_t)(watch->outstandingUntil - deadline) < 0) {
        deadline = watch->outstandingUntil;
    }
    uint32_t until = deadline;
    ReadOutcome outcome = AwaitReply(exchange, &until, start, TimeLeft(deadline, start));
    uint32_t now = gExchangeClock();
    if (outcome == kReadPending || (int32_t)(until - deadline) > 0) {
        watch->outstandingUntil = Later(watch->outstandingUntil, until);
    }
    if (outcome == kReadNothing || outcome == kReadFailed) {
        // A dead interface or a silent ECU: one deadline per exchange.
        uint32_t left = TimeLeft(deadline, now);
        if (left > 0) {
            SleepMilliseconds(left);
            now = gExchangeClock();
        }
    }
    if (IsFinal(outcome) || TimeLeft(watch->outstandingUntil, now) == 0) {
        exchange.result->forEarlier = exchange.result->replied;
        watch->outstanding = false;
        watch->missed = !IsFinal(outcome);
        ClearReceived(exchange.api, exchange.channelId);
        now = gExchangeClock();
    }
    watch->now = now;
}

} // namespace

void RunReadExchange(const PassThruApi *api, unsigned long channelId, PASSTHRU_MSG *request,
                     ReceiveArea *area, ReadWatch *watch, ExchangeResult *result) {
    *result = ExchangeResult();
    // Real time, not the row tick (which tests replace): the waits are real.
    uint32_t writeStart = gExchangeClock();
    bool afterMiss = false;
    if (watch != nullptr) {
        if (watch->replied) {
            // The reply of the exchange before came before this one began.
            watch->quietSince = writeStart;
        }
        watch->now = writeStart;
        afterMiss = watch->missed;
    }
    Exchange exchange;
    exchange.api = api;
    exchange.channelId = channelId;
    exchange.area = area;
    exchange.watch = watch;
    exchange.result = result;
    exchange.wrote = true;
    exchange.afterMiss = afterMiss;
    if (watch != nullptr && watch->outstanding) {
        AwaitOutstanding(exchange, writeStart);
        watch->replied = result->replied;
        return;
    }

    unsigned long count = 1;
    long written = api->PassThruWriteMsgs(channelId, request, &count, kExchangeTimeoutMs);
    if (!IsWorkingStatus(written)) {
        result->callFailed = true;
        exchange.wrote = false;
        NoteFailure(watch, writeStart);
    }
    // One more than was sent: room for a reply and a stray frame. Bounded
    // before the addition, which would wrap for the largest count.
    unsigned long asked = BoundedCount(count, kReceiveAreaRecords - 1) + 1;

    // Reads until the reply or the deadline.
    uint32_t deadline = writeStart + (uint32_t)kExchangeTimeoutMs;
    uint32_t bound = writeStart + kReplyBoundMs;
    unsigned long timeout = kExchangeTimeoutMs;
    uint32_t readStart = writeStart;
    bool held = false;
    ReadOutcome heldOutcome = kReadNothing;
    uint32_t heldRaw = 0;
    ReadOutcome outcome;
    for (;;) {
        outcome = ReadOnce(&exchange, asked, timeout, readStart);
        if (IsFinal(outcome)) {
            if (!afterMiss) {
                break;
            }
            afterMiss = false;
            // Right after a missed request this reply may be that one's,
            // overdue: it counts only if no other follows within one more
            // deadline, read for one record at a time.
            readStart = gExchangeClock();
            held = true;
            heldOutcome = outcome;
            heldRaw = result->rawValue;
            result->replied = false;
            result->rawValue = 0;
            asked = 1;
            deadline = readStart + (uint32_t)kExchangeTimeoutMs;
            timeout = kExchangeTimeoutMs;
            continue;
        } else {
            readStart = gExchangeClock();
        }
        if (outcome == kReadPending) {
            bound = Later(bound, readStart + kPendingBoundMs);
        }
        uint32_t left = TimeLeft(deadline, readStart);
        if (left == 0) {
            break;
        }
        if (outcome == kReadNothing || outcome == kReadFailed) {
            // A gone interface fails every call at once: without this wait
            // the loop would write the same row tens of thousands of times
            // a second.
            SleepMilliseconds(left);
            readStart = gExchangeClock();
            break;
        }
        // Only other frames came: another read for the time left.
        timeout = left;
    }

    if (held) {
        if (!IsFinal(outcome)) {
            // No other reply came: the early one was this request's.
            outcome = heldOutcome;
            result->replied = heldOutcome == kReadPositive;
            result->rawValue = heldRaw;
        }
        // Else the later one counts: the first was the missed request's.
    } else if (!IsFinal(outcome)) {
        if (!exchange.wrote) {
            // Nothing was sent, so no reply is owed; what came is nobody's.
            ClearReceived(api, channelId);
        } else if (watch != nullptr && watch->probing) {
            // The ECU is silent: the next exchanges read for this reply.
            watch->outstanding = true;
            watch->outstandingUntil = bound;
            result->leftOutstanding = true;
        } else {
            // Sending nothing, the wait for the late reply; then nothing of
            // it may stay for the next request.
            outcome = AwaitReply(exchange, &bound, readStart, TimeLeft(bound, deadline));
            result->missed = !IsFinal(outcome);
            ClearReceived(api, channelId);
        }
        if (watch != nullptr) {
            watch->now = gExchangeClock();
        }
    }
    if (watch != nullptr) {
        watch->missed = result->missed;
        watch->replied = result->replied;
    }
}

void StartReadWatch(ReadWatch *watch) {
    memset(watch, 0, sizeof *watch);
    watch->quietSince = gExchangeClock();
    watch->now = watch->quietSince;
}

bool ReadsFailedFor(const ReadWatch *watch, uint32_t ms) {
    return watch->failing && watch->now - watch->failingSince >= ms;
}

bool EcuSilentFor(const ReadWatch *watch, uint32_t ms) {
    return !watch->failing && !watch->replied && watch->now - watch->quietSince >= ms;
}

void SetExchangeClock(TickSource source) {
    gExchangeClock = source != nullptr ? source : SystemMilliseconds;
}
