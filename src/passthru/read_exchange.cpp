#include "passthru/read_exchange.h"

#include <string.h>

#include "passthru/read_memory.h"

namespace {

TickSource gExchangeClock = SystemMilliseconds;

enum ReadOutcome { kReadNothing, kReadOthers, kReadNegative, kReadPositive };

// What a read or write of a working interface may return; anything else
// means the interface is gone. An overflow only says that the driver's queue
// lost frames: the records handed back are good.
bool IsWorkingStatus(long status) {
    return status == STATUS_NOERROR || status == ERR_TIMEOUT || status == ERR_BUFFER_EMPTY ||
           status == ERR_BUFFER_OVERFLOW;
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

struct Exchange {
    const PassThruApi *api;
    unsigned long channelId;
    ReceiveArea *area;
    unsigned long asked;
    ReadWatch *watch;
    ExchangeResult *result;
};

void NoteRead(ReadWatch *watch, bool worked, uint32_t readStart) {
    if (watch == nullptr) {
        return;
    }
    if (!worked && !watch->failing) {
        watch->failing = true;
        watch->failingSince = readStart;
    } else if (worked && watch->failing) {
        // The ECU's silence counts from when it can be heard again.
        watch->failing = false;
        watch->quietSince = gExchangeClock();
    }
}

// One read into freshly prepared records; readStart is when it began, as
// near as the clock was last read.
ReadOutcome ReadOnce(Exchange *exchange, unsigned long timeoutMs, uint32_t readStart) {
    PASSTHRU_MSG *records = exchange->area->records;
    for (unsigned long i = 0; i < exchange->asked; i++) {
        memset(&records[i], 0, sizeof records[i]);
        records[i].ProtocolID = CAN;
    }
    unsigned long count = exchange->asked;
    long status = exchange->api->PassThruReadMsgs(exchange->channelId, records, &count, timeoutMs);
    bool worked = IsWorkingStatus(status);
    NoteRead(exchange->watch, worked, readStart);
    if (!worked) {
        exchange->result->callFailed = true;
    }
    // Records past those asked for were not prepared by this read and may
    // hold an earlier read's replies, or nothing ever written. A failed read
    // hands back nothing, whatever its count (a gone interface leaves the
    // count as it was asked), and so does an empty buffer.
    count = worked && status != ERR_BUFFER_EMPTY ? BoundedCount(count, exchange->asked) : 0;
    ReadOutcome outcome = count == 0 ? kReadNothing : kReadOthers;
    for (unsigned long i = 0; i < count; i++) {
        uint32_t raw = 0;
        if (DecodeReadReply(&records[i], &raw)) {
            exchange->result->replied = true;
            exchange->result->rawValue = raw;
            outcome = kReadPositive;
        } else if (outcome != kReadPositive && IsNegativeReadReply(&records[i])) {
            outcome = kReadNegative;
        }
    }
    return outcome;
}

} // namespace

void RunReadExchange(const PassThruApi *api, unsigned long channelId, PASSTHRU_MSG *request,
                     ReceiveArea *area, ReadWatch *watch, ExchangeResult *result) {
    result->replied = false;
    result->rawValue = 0;
    result->callFailed = false;
    // Real time, not the row tick (which tests replace): the waits are real.
    uint32_t writeStart = gExchangeClock();
    if (watch != nullptr) {
        if (watch->replied) {
            // The reply of the exchange before came before this one began.
            watch->quietSince = writeStart;
        }
        watch->now = writeStart;
    }

    unsigned long count = 1;
    long written = api->PassThruWriteMsgs(channelId, request, &count, kExchangeTimeoutMs);
    if (!IsWorkingStatus(written)) {
        result->callFailed = true;
    }
    // One more than was sent: room for a reply and a stray frame. Bounded
    // before the addition, which would wrap for the largest count.
    Exchange exchange = {api,   channelId, area, BoundedCount(count, kReceiveAreaRecords - 1) + 1,
                         watch, result};

    // Reads until the reply or the deadline; then, without a positive reply,
    // the bounded wait for a late one, sending nothing.
    uint32_t deadline = writeStart + (uint32_t)kExchangeTimeoutMs;
    unsigned long timeout = kExchangeTimeoutMs;
    uint32_t readStart = writeStart;
    bool late = false;
    for (;;) {
        ReadOutcome outcome = ReadOnce(&exchange, timeout, readStart);
        if (outcome == kReadPositive || outcome == kReadNegative) {
            break;
        }
        if (late && outcome == kReadNothing) {
            // It waited its time out, or it will not wait.
            break;
        }
        readStart = gExchangeClock();
        uint32_t left = TimeLeft(deadline, readStart);
        if (!late && (left == 0 || outcome == kReadNothing)) {
            if (left > 0) {
                // A gone interface fails every call at once: without this
                // wait the loop would write the same row tens of thousands
                // of times a second.
                SleepMilliseconds(left);
                readStart = gExchangeClock();
            }
            late = true;
            deadline = readStart + kLateReplyWaitMs;
            timeout = kLateReplyWaitMs;
        } else if (left == 0) {
            break;
        } else {
            // Only other frames came: another read for the time left.
            timeout = left;
        }
    }
    if (late) {
        // Whatever is left belongs to this request or to nobody: the next
        // request must find none of it.
        api->PassThruIoctl(channelId, CLEAR_RX_BUFFER, nullptr, nullptr);
        if (watch != nullptr) {
            watch->now = gExchangeClock();
        }
    }
    if (watch != nullptr) {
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
