// Exchanges one after another against one receive queue that carries over
// from each to the next: a driver on the fake clock whose frames become
// readable at a time after the write, whose reads wait for what they ask
// (or return at the first record), and whose CLEAR_RX_BUFFER removes only
// the frames already there. So a late reply can meet the next request, and
// every value credited must still be its own parameter's.
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_passthru.h"
#include "passthru/read_exchange.h"
#include "passthru/read_memory.h"
#include "platform/platform.h"
#include "test_clock.h"

namespace {

const unsigned long kChannel = 0x22;

struct QueuedFrame {
    uint32_t at;     // readable from then on
    uint32_t sentAt; // when the request it answers was written
    PASSTHRU_MSG record;
};

// What the ECU sends for a request to address written at now: frames with
// the times they arrive.
typedef std::function<std::vector<QueuedFrame>(uint32_t address, uint32_t now)> EcuModel;

struct QueuedDriver {
    std::vector<QueuedFrame> frames; // in arrival order
    bool early = false;
    EcuModel ecu;
    // Requests written while an earlier one could still be answered within
    // its second: there must be none.
    int overlaps = 0;
};

QueuedDriver gDriver;

uint32_t Now() {
    return gFakeClock.now;
}

void Insert(const QueuedFrame &frame) {
    size_t at = gDriver.frames.size();
    while (at > 0 && (int32_t)(gDriver.frames[at - 1].at - frame.at) > 0) {
        at--;
    }
    gDriver.frames.insert(gDriver.frames.begin() + (long)at, frame);
}

long J2534_API QueuedWrite(unsigned long, PASSTHRU_MSG *msg, unsigned long *count, unsigned long) {
    uint32_t now = Now();
    for (const QueuedFrame &frame : gDriver.frames) {
        // Queued and not cleared, or still to come within its request's second.
        if (frame.at - frame.sentAt <= kReplyBoundMs) {
            gDriver.overlaps += 1;
        }
    }
    uint32_t address = (uint32_t)RequestAddress(*msg);
    for (QueuedFrame frame : gDriver.ecu(address, now)) {
        frame.sentAt = now;
        Insert(frame);
    }
    *count = 1;
    return STATUS_NOERROR;
}

long J2534_API QueuedRead(unsigned long, PASSTHRU_MSG *msgs, unsigned long *count,
                          unsigned long timeout) {
    unsigned long asked = *count;
    uint32_t end = Now() + (uint32_t)timeout;
    unsigned long got = 0;
    for (;;) {
        while (got < asked && !gDriver.frames.empty() &&
               (int32_t)(gDriver.frames.front().at - Now()) <= 0) {
            msgs[got++] = gDriver.frames.front().record;
            gDriver.frames.erase(gDriver.frames.begin());
        }
        if (got == asked || (gDriver.early && got > 0) || (int32_t)(end - Now()) <= 0) {
            break;
        }
        uint32_t next = end;
        if (!gDriver.frames.empty() && (int32_t)(gDriver.frames.front().at - end) < 0) {
            next = gDriver.frames.front().at;
        }
        gFakeClock.now = next;
    }
    *count = got;
    return got == asked ? STATUS_NOERROR : got == 0 ? ERR_BUFFER_EMPTY : ERR_TIMEOUT;
}

long J2534_API QueuedIoctl(unsigned long, unsigned long id, void *, void *) {
    if (id == CLEAR_RX_BUFFER) {
        std::vector<QueuedFrame> kept;
        for (const QueuedFrame &frame : gDriver.frames) {
            if ((int32_t)(frame.at - Now()) > 0) {
                kept.push_back(frame); // still on its way
            }
        }
        gDriver.frames = kept;
    }
    return STATUS_NOERROR;
}

PassThruApi QueuedApi() {
    PassThruApi api = FakeApi();
    api.PassThruWriteMsgs = QueuedWrite;
    api.PassThruReadMsgs = QueuedRead;
    api.PassThruIoctl = QueuedIoctl;
    return api;
}

// Three parameters, each a constant of its own.
const uint32_t kAddresses[3] = {0x100, 0x102, 0x104};
const unsigned kValues[3] = {111, 222, 333};

int IndexOf(uint32_t address) {
    return address == 0x100 ? 0 : address == 0x102 ? 1 : 2;
}

QueuedFrame Frame(uint32_t at, const PASSTHRU_MSG &record) {
    QueuedFrame frame;
    frame.at = at;
    frame.sentAt = 0;
    frame.record = record;
    return frame;
}

// Every reply after latencyMs (plus jitterMs, drawn per request).
EcuModel Latency(uint32_t latencyMs, uint32_t jitterMs = 0) {
    auto draw = std::make_shared<uint32_t>(12345);
    return [latencyMs, jitterMs, draw](uint32_t address, uint32_t now) {
        *draw = *draw * 1103515245u + 12345u;
        uint32_t extra = jitterMs == 0 ? 0 : (*draw >> 8) % (jitterMs + 1);
        return std::vector<QueuedFrame>{
            Frame(now + latencyMs + extra, PositiveReply16(kValues[IndexOf(address)]))};
    };
}

struct QueueCase {
    const char *label;
    bool early;
    EcuModel ecu;
    // Per parameter: how many of its exchanges must credit its own value.
    int leastOwn;
    // The longest an exchange may take, on the fake clock.
    uint32_t mostMs;
};

void PrintTo(const QueueCase &c, std::ostream *os) {
    *os << c.label;
}

const int kRounds = 8;

std::vector<QueueCase> QueueCases() {
    PASSTHRU_MSG pending = ReplyRecord({0x03, 0x7F, 0x23, 0x78});
    PASSTHRU_MSG negative = ReplyRecord({0x03, 0x7F, 0x23, 0x31});
    return {
        {"Latency0", false, Latency(0), kRounds, 100},
        {"Latency99", false, Latency(99), kRounds, 100},
        {"Latency150", false, Latency(150), kRounds, 150},
        {"Latency250", false, Latency(250), kRounds, 250},
        {"Latency900ReturnEarly", true, Latency(900), kRounds, 900},
        {"JitterUpTo400", false, Latency(0, 400), kRounds, 400},
        // A's reply comes after its whole second, when B's request is out,
        // before B's own: the first reply after a miss is the missed one's.
        // Neither B nor C may show A's value; A's own is never credited.
        {"AReplyLaterThanItsBound", true,
         [](uint32_t address, uint32_t now) {
             uint32_t delay = address == 0x100 ? 1010 : 20;
             return std::vector<QueuedFrame>{
                 Frame(now + delay, PositiveReply16(kValues[IndexOf(address)]))};
         },
         0, 1020},
        // B answers "wait", then its value at 1.5 s: B's own.
        {"ResponsePendingThenTheReply", false,
         [pending](uint32_t address, uint32_t now) {
             std::vector<QueuedFrame> frames;
             if (address == 0x102) {
                 frames.push_back(Frame(now + 2, pending));
                 frames.push_back(Frame(now + 1500, PositiveReply16(222)));
             } else {
                 frames.push_back(Frame(now + 20, PositiveReply16(kValues[IndexOf(address)])));
             }
             return frames;
         },
         kRounds, 1500},
        // A's negative reply comes late, at the next request's write, before
        // that request's own reply at 20 ms: it must not end B's exchange
        // and leave B's value for C.
        {"StaleNegativeAtTheNextWrite", true,
         [negative](uint32_t address, uint32_t now) {
             if (address == 0x100) {
                 return std::vector<QueuedFrame>{Frame(now + 1002, negative)};
             }
             return std::vector<QueuedFrame>{
                 Frame(now + 20, PositiveReply16(kValues[IndexOf(address)]))};
         },
         0, 1020},
    };
}

class QueueTest : public testing::TestWithParam<QueueCase> {
  protected:
    void SetUp() override {
        ResetFake();
        ResetFakeClock();
        gFakeClock.now = 7000;
        SetExchangeClock(Now);
        SetSleepSource(FakeClockSleep);
        gDriver = QueuedDriver();
    }
    void TearDown() override {
        SetExchangeClock(nullptr);
        SetSleepSource(nullptr);
        gDriver = QueuedDriver();
    }
};

TEST_P(QueueTest, EveryValueCreditedIsItsOwnParametersWithOneRequestOutstanding) {
    const QueueCase &c = GetParam();
    gDriver.early = c.early;
    gDriver.ecu = c.ecu;
    PassThruApi api = QueuedApi();
    ReceiveArea area;
    ReadWatch watch;
    StartReadWatch(&watch);
    int own[3] = {0, 0, 0};
    for (int round = 0; round < kRounds; round++) {
        for (int p = 0; p < 3; p++) {
            SCOPED_TRACE("round " + std::to_string(round) + ", parameter " + std::to_string(p));
            PASSTHRU_MSG request;
            BuildReadRequest(&request, (int32_t)kAddresses[p], 2);
            ExchangeResult result;
            uint32_t start = Now();
            RunReadExchange(&api, kChannel, &request, &area, &watch, &result);
            EXPECT_FALSE(result.forEarlier);
            if (result.replied) {
                ASSERT_EQ(kValues[p], result.rawValue) << "another parameter's value";
                own[p] += 1;
            }
            EXPECT_LE(Now() - start, c.mostMs);
        }
    }
    for (int p = 0; p < 3; p++) {
        if (c.leastOwn > 0 || p != 0) {
            EXPECT_GE(own[p], c.leastOwn == 0 ? 1 : c.leastOwn) << "parameter " << p;
        }
    }
    EXPECT_EQ(0, gDriver.overlaps) << "requests written while another could still be answered";
}

INSTANTIATE_TEST_SUITE_P(Ecus, QueueTest, testing::ValuesIn(QueueCases()),
                         [](const testing::TestParamInfo<QueueCase> &info) {
                             return std::string(info.param.label);
                         });

} // namespace
