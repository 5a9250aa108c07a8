// One exchange on the fake interface and the fake clock: the reads until the
// reply or the deadline, the wait for a late reply, the clearing of the
// receive queue, and what the statuses of the reads mean.
#include <string.h>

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

uint32_t FakeNow() {
    return gFakeClock.now;
}

// A frame of another sender, or of this side: not a reply.
PASSTHRU_MSG Broadcast(uint32_t id) {
    PASSTHRU_MSG record = ReplyRecord({0x03, 0x63, 0x12, 0x34});
    record.Data[0] = (unsigned char)(id >> 24);
    record.Data[1] = (unsigned char)(id >> 16);
    record.Data[2] = (unsigned char)(id >> 8);
    record.Data[3] = (unsigned char)id;
    return record;
}

PASSTHRU_MSG Echo() {
    PASSTHRU_MSG record = ReplyRecord({0x05, 0x23, 0x00, 0x01, 0xA0, 0x02});
    record.RxStatus = TX_MSG_TYPE;
    return record;
}

FakeRead Read(long status, std::vector<PASSTHRU_MSG> records, uint32_t takesMs) {
    FakeRead read;
    read.status = status;
    read.records = records;
    read.takesMs = takesMs;
    return read;
}

struct ExchangeCase {
    const char *label;
    long writeStatus;
    std::vector<FakeRead> reads;
    std::string calls; // W write, R read of two records, r of one, C CLEAR_RX_BUFFER
    std::vector<unsigned long> readTimeouts;
    std::vector<uint32_t> sleeps;
    bool replied;
    uint32_t raw;
    bool callFailed;
    uint32_t tookMs; // on the fake clock
};

void PrintTo(const ExchangeCase &c, std::ostream *os) {
    *os << c.label;
}

// A driver that returns at once, in the late wait: a read every 10 ms for
// the rest of the second.
std::vector<unsigned long> EveryTenMs() {
    std::vector<unsigned long> timeouts = {100};
    for (unsigned long left = 900; left > 0; left -= 10) {
        timeouts.push_back(left);
    }
    return timeouts;
}

std::vector<uint32_t> TenMsSleeps() {
    std::vector<uint32_t> sleeps = {100};
    sleeps.insert(sleeps.end(), 90, 10);
    return sleeps;
}

std::vector<ExchangeCase> ExchangeCases() {
    PASSTHRU_MSG b1 = Broadcast(0x7E9);
    PASSTHRU_MSG b2 = Broadcast(0x18DA07E8);
    PASSTHRU_MSG negative = ReplyRecord({0x03, 0x7F, 0x23, 0x31});
    PASSTHRU_MSG pending = ReplyRecord({0x03, 0x7F, 0x23, 0x78});
    FakeRead goneRead = Read(ERR_DEVICE_NOT_CONNECTED, {}, 0);
    goneRead.setsCount = true;
    goneRead.countLeft = 2;
    return {
        {"ReplyWithinItsRead",
         STATUS_NOERROR,
         {Read(ERR_TIMEOUT, {PositiveReply16(1)}, 100)},
         "WR",
         {100},
         {},
         true,
         1,
         false,
         100},
        {"BroadcastsThenTheReplyInTheTimeLeft",
         STATUS_NOERROR,
         {Read(STATUS_NOERROR, {b1, b2}, 3), Read(STATUS_NOERROR, {b2, Echo()}, 4),
          Read(ERR_TIMEOUT, {PositiveReply16(2)}, 50)},
         "WRRR",
         {100, 97, 93},
         {},
         true,
         2,
         false,
         57},
        {"NegativeReplyEndsIt",
         STATUS_NOERROR,
         {Read(STATUS_NOERROR, {b1, negative}, 2)},
         "WR",
         {100},
         {},
         false,
         0,
         false,
         2},
        {"ResponsePendingIsNotTheReply",
         STATUS_NOERROR,
         {Read(STATUS_NOERROR, {pending}, 5), Read(ERR_TIMEOUT, {PositiveReply16(4)}, 40)},
         "WRR",
         {100, 95},
         {},
         true,
         4,
         false,
         45},
        // The late wait reads one record at a time, up to a second after the
        // write, so that the driver returns at the reply.
        {"LateReplyIsTakenInTheLateWait",
         STATUS_NOERROR,
         {Read(ERR_TIMEOUT, {Echo()}, 100), Read(ERR_TIMEOUT, {PositiveReply16(3)}, 50)},
         "WRrC",
         {100, 900},
         {},
         true,
         3,
         false,
         150},
        {"LateWaitReadsPastBroadcasts",
         STATUS_NOERROR,
         {Read(ERR_BUFFER_EMPTY, {}, 100), Read(STATUS_NOERROR, {b1}, 10),
          Read(ERR_TIMEOUT, {PositiveReply16(5)}, 20)},
         "WRrrC",
         {100, 900, 890},
         {},
         true,
         5,
         false,
         130},
        {"LateWaitEndsAtItsBound",
         STATUS_NOERROR,
         {Read(ERR_BUFFER_EMPTY, {}, 100), Read(STATUS_NOERROR, {b1}, 600),
          Read(STATUS_NOERROR, {b2}, 300)},
         "WRrrC",
         {100, 900, 300},
         {},
         false,
         0,
         false,
         1000},
        // Nothing handed back early: the rest is waited out, never read for.
        {"NothingEarlyIsWaitedOut",
         STATUS_NOERROR,
         {Read(ERR_BUFFER_EMPTY, {}, 30), Read(ERR_BUFFER_EMPTY, {}, 900)},
         "WRrC",
         {100, 900},
         {70},
         false,
         0,
         false,
         1000},
        // A read that waited its time by the driver's clock, a tick short by
        // the exchange's (Windows), ends the wait: no sliver of a read after it.
        {"LateReadATickShortEndsTheWait",
         STATUS_NOERROR,
         {Read(ERR_BUFFER_EMPTY, {}, 100), Read(ERR_BUFFER_EMPTY, {}, 895)},
         "WRrC",
         {100, 900},
         {},
         false,
         0,
         false,
         995},
        // A driver that returns at once is read again every 10 ms of the late
        // wait, not once.
        {"NothingFromADriverThatNeverWaits",
         STATUS_NOERROR,
         {Read(STATUS_NOERROR, {}, 0)},
         "WR" + std::string(90, 'r') + "C",
         EveryTenMs(),
         TenMsSleeps(),
         false,
         0,
         false,
         1000},
        // The final reply after a response pending may take five seconds.
        {"ResponsePendingExtendsTheWait",
         STATUS_NOERROR,
         {Read(STATUS_NOERROR, {pending}, 5), Read(ERR_BUFFER_EMPTY, {}, 95),
          Read(ERR_TIMEOUT, {PositiveReply16(9)}, 1400)},
         "WRRrC",
         {100, 95, 4905},
         {},
         true,
         9,
         false,
         1500},
        // The records of a failed read are not looked at; the reply still
        // waiting in the queue is this request's.
        {"FailedReadThenTheLateReply",
         STATUS_NOERROR,
         {Read(ERR_FAILED, {PositiveReply16(6)}, 0), Read(ERR_TIMEOUT, {PositiveReply16(7)}, 1)},
         "WRrC",
         {100, 900},
         {100},
         true,
         7,
         true,
         101},
        {"OverflowRecordsAreUsed",
         STATUS_NOERROR,
         {Read(ERR_BUFFER_OVERFLOW, {b1, PositiveReply16(8)}, 0)},
         "WR",
         {100},
         {},
         true,
         8,
         false,
         0},
        // A failed write sent nothing, so no reply is owed: no late wait.
        {"FailedWriteIsOwedNoReply",
         ERR_FAILED,
         {Read(ERR_BUFFER_EMPTY, {}, 100)},
         "WRC",
         {100},
         {},
         false,
         0,
         true,
         100},
        {"GoneInterface",
         ERR_DEVICE_NOT_CONNECTED,
         {goneRead},
         "WRC",
         {100},
         {100},
         false,
         0,
         true,
         100},
    };
}

class ExchangeTest : public testing::TestWithParam<ExchangeCase> {
  protected:
    void SetUp() override {
        ResetFake();
        ResetFakeClock();
        gFakeClock.now = 5000;
        SetExchangeClock(FakeNow);
        SetSleepSource(FakeClockSleep);
        BuildReadRequest(&request_, 0x1A0, 2);
    }
    void TearDown() override {
        SetExchangeClock(nullptr);
        SetSleepSource(nullptr);
        ResetFake();
    }
    PassThruApi api_ = FakeApi();
    PASSTHRU_MSG request_;
    ReceiveArea area_;
};

TEST_P(ExchangeTest, ReadsUntilItsReplyAndClearsAfterAMissedOne) {
    const ExchangeCase &c = GetParam();
    gFake.script.writes.push_back(FakeWrite{c.writeStatus, false, 0});
    gFake.script.reads.assign(c.reads.begin(), c.reads.end());
    ReadWatch watch;
    memset(&watch, 0, sizeof watch);
    ExchangeResult result;
    RunReadExchange(&api_, kChannel, &request_, &area_, &watch, &result);

    std::string calls;
    std::vector<unsigned long> timeouts;
    for (const FakeCall &call : gFake.calls) {
        if (call.name == "PassThruWriteMsgs") {
            calls += "W";
            EXPECT_EQ(100ul, call.timeout);
        } else if (call.name == "PassThruReadMsgs") {
            calls += call.countIn == 2 ? "R" : call.countIn == 1 ? "r" : "?";
            timeouts.push_back(call.timeout);
            EXPECT_EQ(area_.records, call.recordsAddress);
        } else if (call.name == "PassThruIoctl" &&
                   call.args == std::vector<unsigned long>{kChannel, CLEAR_RX_BUFFER}) {
            calls += "C";
        } else {
            calls += "?";
        }
    }
    EXPECT_EQ(c.calls, calls);
    EXPECT_EQ(c.readTimeouts, timeouts);
    EXPECT_EQ(c.sleeps, gFakeClock.sleeps);
    EXPECT_EQ(c.replied, result.replied);
    EXPECT_EQ(c.raw, result.rawValue);
    EXPECT_EQ(c.callFailed, result.callFailed);
    EXPECT_EQ(5000 + c.tookMs, gFakeClock.now);
    EXPECT_TRUE(gFake.script.reads.empty()) << "reads left unmade";
}

INSTANTIATE_TEST_SUITE_P(Reads, ExchangeTest, testing::ValuesIn(ExchangeCases()),
                         [](const testing::TestParamInfo<ExchangeCase> &info) {
                             return std::string(info.param.label);
                         });

// The watch over several exchanges: failing reads count from the first of
// them, a working read ends them, and silence counts from the last positive
// reply or from when the reads work again.
TEST(ReadWatchTest, TellsHowLongReadsFailedAndTheEcuWasSilent) {
    ResetFake();
    ResetFakeClock();
    SetExchangeClock(FakeNow);
    SetSleepSource(FakeClockSleep);
    PassThruApi api = FakeApi();
    PASSTHRU_MSG request;
    BuildReadRequest(&request, 0x10, 1);
    ReceiveArea area;
    ReadWatch watch;
    StartReadWatch(&watch);
    ExchangeResult result;
    // An exchange of failed reads takes 100 ms (its late read fails too), one
    // of empty reads its whole second, one with its reply 100 ms.
    struct Step {
        const char *what;
        std::vector<FakeRead> reads;
        int count;
    };
    const Step steps[] = {
        {"reply", {Read(ERR_TIMEOUT, {PositiveReply16(1)}, 100)}, 1},
        {"failed", {Read(ERR_FAILED, {}, 0), Read(ERR_FAILED, {}, 0)}, 10},
        {"empty", {Read(ERR_BUFFER_EMPTY, {}, 100), Read(ERR_BUFFER_EMPTY, {}, 900)}, 3},
        {"reply", {Read(ERR_TIMEOUT, {PositiveReply16(1)}, 100)}, 1},
    };
    for (const Step &step : steps) {
        for (int i = 1; i <= step.count; i++) {
            SCOPED_TRACE(std::string(step.what) + " " + std::to_string(i) + " at " +
                         std::to_string(gFakeClock.now));
            gFake.script.reads.assign(step.reads.begin(), step.reads.end());
            RunReadExchange(&api, kChannel, &request, &area, &watch, &result);
            bool last = i == step.count;
            // The first failed read began at 100; the tenth failed exchange
            // ends at 1100.
            EXPECT_EQ(step.what == std::string("failed") && last, ReadsFailedFor(&watch, 1000));
            // Reads work again at 1200; the third empty exchange ends at 4100
            // (the second at 3100).
            EXPECT_EQ(step.what == std::string("empty") && last, EcuSilentFor(&watch, 2000));
        }
    }
    SetExchangeClock(nullptr);
    SetSleepSource(nullptr);
    ResetFake();
}

} // namespace
