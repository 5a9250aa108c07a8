// The row loop: which parameter is due, one exchange's request and replies,
// the rows, the echo, the stop and the elapsed time.
#include <limits.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_passthru.h"
#include "logfile/log_output.h"
#include "params/parameter_table.h"
#include "platform/platform.h"
#include "run/sampling_loop.h"
#include "run/stop_request.h"
#include "test_clock.h"
#include "test_support.h"

namespace {

// ---------------------------------------------------------------------------
// IsParameterDue

TEST(IsParameterDueTest, DueOnMultiplesOfTheRate) {
    struct DueCase {
        uint32_t logId;
        int32_t rate;
        bool due;
    };
    const DueCase cases[] = {
        {1, 1, true},
        {2, 1, true},
        {4294967295u, 1, true},
        {1, 3, false},
        {2, 3, false},
        {3, 3, true},
        {4, 3, false},
        {6, 3, true},
        {9, 3, true},
        {1, 0, false},
        {5, 0, false},
        {4294967295u, 0, false},
        {1, -1, false},
        {2147483648u, -1, false},
        {4294967294u, -1, false},
        {4294967295u, -1, true},
        {4294967293u, -3, true},
        {6, -3, false},
        {2147483648u, INT32_MIN, true},
        {2, INT32_MIN, false},
        {10, 5, true},
        {12, 5, false},
    };
    for (const DueCase &c : cases) {
        SCOPED_TRACE("LogID " + std::to_string(c.logId) + ", rate " + std::to_string(c.rate));
        EXPECT_EQ(c.due, IsParameterDue(c.logId, c.rate));
    }
}

// ---------------------------------------------------------------------------
// The loop's tests read the fake clock: one tick per read, the last repeated.
// A test may also stop the run at a given read.

size_t gStopOnTickCall = 0; // 0: never

void StopAtTickCall(size_t read) {
    if (gStopOnTickCall != 0 && read == gStopOnTickCall) {
        StopFlag.store(1);
    }
}

const unsigned long kChannel = 0x22;

class SamplingTest : public testing::Test {
  protected:
    void SetUp() override {
        ResetFake();
        StopFlag.store(0);
        ResetFakeClock();
        gFakeClock.onRead = StopAtTickCall;
        gStopOnTickCall = 0;
        SetTickSource(FakeClockTick);
        api_ = FakeApi();
        area_.reset(new ReceiveArea);
        // Stale bytes, as an earlier exchange or the allocation may leave.
        memset(area_.get(), 0xAB, sizeof *area_);
        file_ = tmpfile();
        console_ = tmpfile();
        ASSERT_NE(nullptr, file_);
        ASSERT_NE(nullptr, console_);
    }
    void TearDown() override {
        SetTickSource(nullptr);
        SetExchangeClock(nullptr);
        SetSleepSource(nullptr);
        StopFlag.store(0);
        if (attached_) {
            ReleaseLogBuffer(&log_);
            attached_ = false;
        }
        ReleaseParameterTable(&table_);
        fclose(file_);
        fclose(console_);
        ResetFake();
    }

    // A fresh fixture for the next case of a table.
    void Restart() {
        TearDown();
        SetUp();
    }

    void Add(const char *name, int32_t address, const char *expression, int32_t rate) {
        ASSERT_EQ(0, AddParameter(&table_, name, address, 2, expression, rate));
    }

    // The header, then the loop from startTick, then a flush.
    void RunLoop(uint32_t startTick) {
        ASSERT_EQ(0, AttachLog(&log_, file_, console_, &table_));
        attached_ = true;
        WriteLogHeader(&log_, &table_);
        RunSamplingLoop(&api_, kChannel, &table_, &log_, area_.get(), startTick);
        FlushLog(&log_);
    }

    std::string File() {
        return FileContents(file_);
    }
    std::string Console() {
        return FileContents(console_);
    }

    // The writes so far, counted by the address they ask for.
    std::map<unsigned long, size_t> WritesByAddress() {
        std::map<unsigned long, size_t> counts;
        for (const FakeCall &call : FakeCallsNamed("PassThruWriteMsgs")) {
            counts[RequestAddress(call.records.at(0))] += 1;
        }
        return counts;
    }

    PassThruApi api_;
    std::unique_ptr<ReceiveArea> area_;
    ParameterTable table_ = {nullptr, 0};
    FILE *file_ = nullptr;
    FILE *console_ = nullptr;
    LogStream log_;
    bool attached_ = false;
};

// A record of the receive area as an exchange prepares it.
PASSTHRU_MSG PreparedRecord() {
    PASSTHRU_MSG record;
    memset(&record, 0, sizeof record);
    record.ProtocolID = CAN;
    return record;
}

bool SameRecord(const PASSTHRU_MSG &a, const PASSTHRU_MSG &b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

bool IsStale(const PASSTHRU_MSG &record) {
    PASSTHRU_MSG stale;
    memset(&stale, 0xAB, sizeof stale);
    return SameRecord(record, stale);
}

// ---------------------------------------------------------------------------
// ExchangeReadRequest

TEST_F(SamplingTest, ExchangeWritesTheRequestThenAsksForTwoRecords) {
    Add("A", 0x1A0, "x,4,/", 1);
    gFake.script.reads.push_back(FakeRead{STATUS_NOERROR, {PositiveReply16(0x0102)}, false, 0});
    LogParameter *parameter = &table_.records[0];
    ExchangeReadRequest(&api_, kChannel, parameter, area_.get());

    ASSERT_EQ((std::vector<std::string>{"PassThruWriteMsgs", "PassThruReadMsgs"}), FakeCallNames());
    const FakeCall &write = gFake.calls[0];
    EXPECT_EQ(std::vector<unsigned long>{kChannel}, write.args);
    EXPECT_EQ(1ul, write.countIn);
    EXPECT_EQ(100ul, write.timeout);
    EXPECT_EQ(&parameter->readRequest, write.recordsAddress);
    ASSERT_EQ(1u, write.records.size());
    EXPECT_TRUE(SameRecord(parameter->readRequest, write.records[0]));
    const unsigned char request[12] = {0x00, 0x00, 0x07, 0xE0, 0x05, 0x23,
                                       0x00, 0x01, 0xA0, 0x02, 0x00, 0x00};
    EXPECT_EQ(12ul, write.records[0].DataSize);
    EXPECT_EQ(0, memcmp(request, write.records[0].Data, sizeof request));

    const FakeCall &read = gFake.calls[1];
    EXPECT_EQ(std::vector<unsigned long>{kChannel}, read.args);
    EXPECT_EQ(2ul, read.countIn);
    EXPECT_EQ(100ul, read.timeout);
    EXPECT_EQ(area_->records, read.recordsAddress);
    ASSERT_EQ(2u, read.records.size());
    for (size_t i = 0; i < read.records.size(); i++) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_TRUE(SameRecord(PreparedRecord(), read.records[i]))
            << "not zero-filled with ProtocolID 5";
    }
    // Only the records asked for are prepared.
    for (size_t i = 2; i < kReceiveAreaRecords; i++) {
        EXPECT_TRUE(IsStale(area_->records[i])) << "record " << i;
    }
    EXPECT_DOUBLE_EQ(0x0102 / 4.0, parameter->lastValue);
}

TEST_F(SamplingTest, ExchangeSizesTheReadByTheCountLeftAfterTheWrite) {
    struct CountCase {
        unsigned long left;
        unsigned long asked;
    };
    const CountCase cases[] = {
        {0, 1},
        {1, 2},
        {2, 3},
        {5, 6},
        {8, 9},
        {9, 10},
        {10, 10},
        {11, 10},
        {1000, 10},
        {0xFFFFFFFFul, 10},
        {ULONG_MAX - 1, 10},
    };
    for (const CountCase &c : cases) {
        SCOPED_TRACE("count left after the write: " + std::to_string(c.left));
        ResetFake();
        memset(area_.get(), 0xAB, sizeof *area_);
        ReleaseParameterTable(&table_);
        Add("A", 0x10, "x", 1);
        gFake.script.writes.push_back(FakeWrite{STATUS_NOERROR, true, c.left});
        // The reply within the read: the exchange is that one read.
        gFake.script.reads.push_back(FakeRead{STATUS_NOERROR, {PositiveReply16(1)}, false, 0});
        ExchangeReadRequest(&api_, kChannel, &table_.records[0], area_.get());

        std::vector<FakeCall> reads = FakeCallsNamed("PassThruReadMsgs");
        ASSERT_EQ(1u, reads.size());
        EXPECT_EQ(c.asked, reads[0].countIn);
        ASSERT_EQ(std::min(c.asked, kFakeRecordCopyMax), reads[0].records.size());
        for (size_t i = 0; i < reads[0].records.size(); i++) {
            EXPECT_TRUE(SameRecord(PreparedRecord(), reads[0].records[i])) << "record " << i;
        }
        for (size_t i = c.asked; i < kReceiveAreaRecords; i++) {
            EXPECT_TRUE(IsStale(area_->records[i])) << "record " << i << " was prepared";
        }
    }
}

// The largest count a library can leave, plus one, is still more than the
// receive area holds: the read asks for all ten records.
TEST_F(SamplingTest, ExchangeClampsTheLargestCountLeftAfterTheWrite) {
    Add("A", 0x10, "x", 1);
    table_.records[0].lastValue = 42.0;
    gFake.script.writes.push_back(FakeWrite{STATUS_NOERROR, true, ULONG_MAX});
    gFake.script.reads.push_back(FakeRead{STATUS_NOERROR, {PositiveReply16(5)}, false, 0});
    ExchangeReadRequest(&api_, kChannel, &table_.records[0], area_.get());

    std::vector<FakeCall> reads = FakeCallsNamed("PassThruReadMsgs");
    ASSERT_EQ(1u, reads.size());
    EXPECT_EQ(kReceiveAreaRecords, reads[0].countIn);
    ASSERT_EQ(kFakeRecordCopyMax, reads[0].records.size());
    for (size_t i = 0; i < reads[0].records.size(); i++) {
        EXPECT_TRUE(SameRecord(PreparedRecord(), reads[0].records[i])) << "record " << i;
    }
    EXPECT_DOUBLE_EQ(5.0, table_.records[0].lastValue);
}

TEST_F(SamplingTest, ExchangeReadsNoRecordBeyondThoseAskedFor) {
    struct BeyondCase {
        const char *label;
        unsigned long leftAfterWrite;
        std::vector<PASSTHRU_MSG> filled;
        unsigned long leftAfterRead;
    };
    const std::vector<BeyondCase> cases = {
        {"CountAboveTwo", 1, {}, 5},
        {"CountAboveTen", 1, {}, 1000},
        {"CountHuge", 1, {}, ULONG_MAX},
        {"ReplyInTheSecondRecordWhenOneWasAskedFor",
         0,
         {ReplyRecord({0x03, 0x7F, 0x23}), PositiveReply16(7)},
         2},
    };
    for (const BeyondCase &c : cases) {
        SCOPED_TRACE(c.label);
        ResetFake();
        memset(area_.get(), 0xAB, sizeof *area_);
        // Positive replies from an earlier exchange sit past the records asked for.
        for (size_t i = 0; i < kReceiveAreaRecords; i++) {
            area_->records[i] = PositiveReply16(999);
        }
        ReleaseParameterTable(&table_);
        Add("A", 0x10, "x", 1);
        table_.records[0].lastValue = 42.0;
        gFake.script.writes.push_back(FakeWrite{STATUS_NOERROR, true, c.leftAfterWrite});
        gFake.script.reads.push_back(FakeRead{STATUS_NOERROR, c.filled, true, c.leftAfterRead});
        ExchangeReadRequest(&api_, kChannel, &table_.records[0], area_.get());
        EXPECT_DOUBLE_EQ(42.0, table_.records[0].lastValue);
    }
}

struct ReplyCase {
    const char *label;
    long status;
    std::vector<PASSTHRU_MSG> records;
    const char *expression;
    double expected; // the last value after the exchange; it was 42 before
};

void PrintTo(const ReplyCase &c, std::ostream *os) {
    *os << c.label;
}

std::vector<ReplyCase> ReplyCases() {
    PASSTHRU_MSG negative = ReplyRecord({0x03, 0x7F, 0x23, 0x31});
    return {
        {"NoReply", ERR_BUFFER_EMPTY, {}, "x", 42.0},
        {"NoReplyWithSuccess", STATUS_NOERROR, {}, "x", 42.0},
        {"OnePositive", STATUS_NOERROR, {PositiveReply16(10)}, "x", 10.0},
        {"LaterPositiveReplacesEarlier",
         STATUS_NOERROR,
         {PositiveReply16(10), PositiveReply16(20)},
         "x",
         20.0},
        {"PositiveThenNegative", STATUS_NOERROR, {PositiveReply16(10), negative}, "x", 10.0},
        {"NegativeThenPositive", STATUS_NOERROR, {negative, PositiveReply16(20)}, "x", 20.0},
        {"OnlyNegative", STATUS_NOERROR, {negative, negative}, "x", 42.0},
        {"OneMemoryByte", STATUS_NOERROR, {ReplyRecord({0x02, 0x63, 0x55})}, "x", 0x55},
        {"OtherLengthReadsAsZero",
         STATUS_NOERROR,
         {ReplyRecord({0x04, 0x63, 0x55, 0x66, 0x77})},
         "x,40,-",
         -40.0},
        {"Converted", STATUS_NOERROR, {PositiveReply16(130)}, "x,40,-", 90.0},
        {"StatusNotLookedAt", ERR_TIMEOUT, {PositiveReply16(77)}, "x,2,*", 154.0},
    };
}

class ExchangeRepliesTest : public SamplingTest, public testing::WithParamInterface<ReplyCase> {};

TEST_P(ExchangeRepliesTest, UpdatesTheLastValue) {
    const ReplyCase &c = GetParam();
    Add("A", 0x10, c.expression, 1);
    table_.records[0].lastValue = 42.0;
    gFake.script.reads.push_back(FakeRead{c.status, c.records, false, 0});
    ExchangeReadRequest(&api_, kChannel, &table_.records[0], area_.get());
    EXPECT_DOUBLE_EQ(c.expected, table_.records[0].lastValue);
}

INSTANTIATE_TEST_SUITE_P(Replies, ExchangeRepliesTest, testing::ValuesIn(ReplyCases()),
                         [](const testing::TestParamInfo<ReplyCase> &info) {
                             return std::string(info.param.label);
                         });

TEST_F(SamplingTest, ExchangeReadsEvenWhenTheWriteFails) {
    Add("A", 0x10, "x", 1);
    gFake.script.writes.push_back(FakeWrite{ERR_FAILED, false, 0});
    gFake.script.reads.push_back(FakeRead{STATUS_NOERROR, {PositiveReply16(5)}, false, 0});
    ExchangeReadRequest(&api_, kChannel, &table_.records[0], area_.get());
    EXPECT_EQ((std::vector<std::string>{"PassThruWriteMsgs", "PassThruReadMsgs"}), FakeCallNames());
    EXPECT_DOUBLE_EQ(5.0, table_.records[0].lastValue);
}

// What an exchange makes of the interface's statuses: -1 once a call fails
// the way a gone interface does, and a wait for the rest of the timeout
// after a read that handed back nothing (a failed read hands back nothing,
// whatever its count says).
TEST_F(SamplingTest, ExchangeTellsAGoneInterfaceAndWaitsOutAnEmptyRead) {
    struct StatusCase {
        const char *label;
        long write;
        FakeRead read;
        int result;
        bool waits;
        double value; // the parameter's last value after it, from 3
    };
    PASSTHRU_MSG reply = PositiveReply16(9);
    const StatusCase cases[] = {
        {"reply", STATUS_NOERROR, {STATUS_NOERROR, {reply}, false, 0}, 0, false, 9.0},
        {"one of two", STATUS_NOERROR, {ERR_TIMEOUT, {reply}, false, 0}, 0, false, 9.0},
        {"nothing came", STATUS_NOERROR, {ERR_BUFFER_EMPTY, {}, false, 0}, 0, true, 3.0},
        {"timeout, none", STATUS_NOERROR, {ERR_TIMEOUT, {}, false, 0}, 0, true, 3.0},
        {"cable gone",
         ERR_DEVICE_NOT_CONNECTED,
         {ERR_DEVICE_NOT_CONNECTED, {}, true, 2},
         -1,
         true,
         3.0},
        {"read fails, count kept", STATUS_NOERROR, {ERR_FAILED, {reply}, true, 1}, -1, true, 3.0},
        {"channel gone", STATUS_NOERROR, {ERR_INVALID_CHANNEL_ID, {}, false, 0}, -1, true, 3.0},
        {"write fails alone",
         ERR_DEVICE_NOT_CONNECTED,
         {STATUS_NOERROR, {reply}, false, 0},
         -1,
         false,
         9.0},
    };
    double quickMs = 0;
    int quick = 0;
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.label);
        Restart();
        Add("A", 0x10, "x", 1);
        table_.records[0].lastValue = 3.0;
        gFake.script.writes.push_back(FakeWrite{c.write, false, 0});
        gFake.script.reads.push_back(c.read);
        uint32_t start = SystemMilliseconds();
        EXPECT_EQ(c.result, ExchangeReadRequest(&api_, kChannel, &table_.records[0], area_.get()));
        uint32_t took = SystemMilliseconds() - start;
        EXPECT_EQ(c.value, table_.records[0].lastValue);
        if (c.waits) {
            // The sleep makes up the 100 ms; a coarse tick may cost one step.
            EXPECT_GE(took, 80u);
        } else {
            quickMs += took;
            quick += 1;
        }
    }
    // Together, so that one stall of a loaded machine cannot fail a case: a
    // wait in any of them would take 100 ms on its own.
    EXPECT_LT(quickMs, 100.0 * quick / 2 + 50) << quick << " exchanges without a wait";
}

// ---------------------------------------------------------------------------
// RunSamplingLoop

// Answers every read with a positive reply whose value is the read's number.
FakeRead ReplyWithReadNumber(const PASSTHRU_MSG &) {
    return FakeRead{STATUS_NOERROR, {PositiveReply16((unsigned)gFake.reads)}, false, 0};
}

TEST_F(SamplingTest, PollsEachParameterOnItsRows) {
    Add("A", 0xA1, "x", 1);
    Add("B", 0xB2, "x,2,*", 3);
    Add("C", 0xC3, "x", 0);
    Add("D", 0xD4, "x", -1);
    gFake.script.responder = ReplyWithReadNumber;
    FakeTicksEvery(1000, 100, 6);
    gStopOnTickCall = 6;
    RunLoop(1000);

    EXPECT_EQ("LogID,ET,A,B,C,D,\r\n"
              "1, 0.10, 1.00, 0.00, 0.00, 0.00, \r\n"
              "2, 0.20, 2.00, 0.00, 0.00, 0.00, \r\n"
              "3, 0.30, 3.00, 8.00, 0.00, 0.00, \r\n"
              "4, 0.40, 5.00, 8.00, 0.00, 0.00, \r\n"
              "5, 0.50, 6.00, 8.00, 0.00, 0.00, \r\n"
              "6, 0.60, 7.00, 16.00, 0.00, 0.00, \r\n",
              File());
    EXPECT_EQ("LogID,ET,A,B,C,D,\n"
              "5, 0.50, 6.00, 8.00, 0.00, 0.00, \n",
              Console());
    std::map<unsigned long, size_t> expectedWrites = {{0xA1, 6}, {0xB2, 2}};
    EXPECT_EQ(expectedWrites, WritesByAddress());

    std::vector<unsigned long> order;
    for (const FakeCall &call : FakeCallsNamed("PassThruWriteMsgs")) {
        order.push_back(RequestAddress(call.records.at(0)));
    }
    EXPECT_EQ((std::vector<unsigned long>{0xA1, 0xA1, 0xA1, 0xB2, 0xA1, 0xA1, 0xA1, 0xB2}), order);
    // Each write is followed by its read, on the channel given.
    for (size_t i = 0; i < gFake.calls.size(); i++) {
        EXPECT_EQ(i % 2 == 0 ? "PassThruWriteMsgs" : "PassThruReadMsgs", gFake.calls[i].name);
        EXPECT_EQ(kChannel, gFake.calls[i].args.at(0));
    }
    // The elapsed time is taken once per row.
    EXPECT_EQ(6u, gFakeClock.reads);
}

TEST_F(SamplingTest, AColumnRepeatsItsLastValueWithoutAPositiveReply) {
    Add("A", 0x10, "x", 1);
    Add("B", 0x20, "x", 2);
    PASSTHRU_MSG negative = ReplyRecord({0x03, 0x7F, 0x23, 0x31});
    // Without a reply by its deadline an exchange reads on for a late reply,
    // one record, for the rest of the second, before the next request. Right
    // after such a miss, a reply at once counts only when no other follows
    // within a deadline. On the fake clock: the waits are long.
    SetExchangeClock([]() { return gFakeClock.now; });
    SetSleepSource(FakeClockSleep);
    gFake.script.reads = {
        FakeRead{STATUS_NOERROR, {PositiveReply16(5)}, false, 0, 0},  // row 1, A
        FakeRead{ERR_BUFFER_EMPTY, {}, false, 0, 0},                  // row 2, A
        FakeRead{ERR_BUFFER_EMPTY, {}, false, 0, 900},                // row 2, A, late
        FakeRead{STATUS_NOERROR, {PositiveReply16(50)}, false, 0, 0}, // row 2, B
        FakeRead{ERR_BUFFER_EMPTY, {}, false, 0, 100},                // row 2, B, no other
        FakeRead{STATUS_NOERROR, {negative}, false, 0, 0},            // row 3, A
        FakeRead{ERR_TIMEOUT, {}, false, 0, 0},                       // row 4, A
        FakeRead{ERR_BUFFER_EMPTY, {}, false, 0, 900},                // row 4, A, late
        FakeRead{STATUS_NOERROR, {negative}, false, 0, 0},            // row 4, B
        FakeRead{ERR_BUFFER_EMPTY, {}, false, 0, 100},                // row 4, B, no other
        FakeRead{STATUS_NOERROR, {PositiveReply16(9)}, false, 0, 0},  // row 5, A
    };
    FakeTicksEvery(0, 10, 5);
    gStopOnTickCall = 5;
    RunLoop(0);
    EXPECT_EQ("LogID,ET,A,B,\r\n"
              "1, 0.01, 5.00, 0.00, \r\n"
              "2, 0.02, 5.00, 50.00, \r\n"
              "3, 0.03, 5.00, 50.00, \r\n"
              "4, 0.04, 5.00, 50.00, \r\n"
              "5, 0.05, 9.00, 50.00, \r\n",
              File());
    EXPECT_TRUE(gFake.script.reads.empty()) << "reads left unmade";
}

TEST_F(SamplingTest, AnEmptyTableGivesRowsOfTwoFieldsAndEchoesEveryFifth) {
    FakeTicksEvery(500, 100, 16);
    gStopOnTickCall = 16;
    RunLoop(500);
    std::string expected = "LogID,ET,\r\n";
    for (int id = 1; id <= 16; id++) {
        char row[64];
        snprintf(row, sizeof row, "%d, %d.%02d, \r\n", id, id / 10, (id % 10) * 10);
        expected += row;
    }
    EXPECT_EQ(expected, File());
    EXPECT_EQ("LogID,ET,\n5, 0.50, \n10, 1.00, \n15, 1.50, \n", Console());
    EXPECT_TRUE(gFake.calls.empty());
}

TEST_F(SamplingTest, StopsAfterTheRowInWhichTheStopIsRequested) {
    struct StopCase {
        unsigned long row;
        unsigned long parameter; // whose read sets the flag
    };
    const StopCase cases[] = {{1, 0}, {1, 2}, {2, 1}, {3, 0}, {3, 2}, {7, 1}};
    for (const StopCase &c : cases) {
        SCOPED_TRACE("stop during row " + std::to_string(c.row) + ", parameter " +
                     std::to_string(c.parameter));
        Restart();
        Add("A", 0x10, "x", 1);
        Add("B", 0x20, "x", 1);
        Add("C", 0x30, "x", 1);
        gFake.script.responder = ReplyWithReadNumber;
        unsigned long stopRead = (c.row - 1) * 3 + c.parameter + 1;
        gFake.script.afterRead = [stopRead](unsigned long readNumber) {
            if (readNumber == stopRead) {
                StopFlag.store(1);
            }
        };
        FakeTicksEvery(0, 1000, 100);
        RunLoop(0);

        // The row completes with all its exchanges; no further row begins.
        EXPECT_EQ(c.row, gFakeClock.reads);
        EXPECT_EQ(3 * c.row, FakeCallsNamed("PassThruWriteMsgs").size());
        EXPECT_EQ(3 * c.row, FakeCallsNamed("PassThruReadMsgs").size());
        std::string expected = "LogID,ET,A,B,C,\r\n";
        for (unsigned long row = 1; row <= c.row; row++) {
            char line[96];
            unsigned long read = (row - 1) * 3;
            snprintf(line, sizeof line, "%lu, %lu.00, %lu.00, %lu.00, %lu.00, \r\n", row, row,
                     read + 1, read + 2, read + 3);
            expected += line;
        }
        EXPECT_EQ(expected, File());
    }
}

TEST_F(SamplingTest, AStopRequestedBeforeTheLoopStillGivesOneRow) {
    Add("A", 0x10, "x", 1);
    Add("B", 0x20, "x", 3);
    gFake.script.responder = ReplyWithReadNumber;
    FakeTicksEvery(0, 250, 1);
    StopFlag.store(1);
    RunLoop(0);
    EXPECT_EQ("LogID,ET,A,B,\r\n1, 0.25, 1.00, 0.00, \r\n", File());
    EXPECT_EQ(1u, gFakeClock.reads);
    EXPECT_EQ((std::map<unsigned long, size_t>{{0x10, 1}}), WritesByAddress());
}

TEST_F(SamplingTest, ElapsedTimeUsesUnsignedThirtyTwoBitTicks) {
    struct TickCase {
        uint32_t start;
        uint32_t now;
        const char *elapsed;
    };
    const TickCase cases[] = {
        {0, 0, "0.00"},
        {0, 1234, "1.23"},
        {1000, 1005, "0.01"},
        {1000, 1004, "0.00"},
        // Across the wrap of the counter: 512 ms.
        {0xFFFFFF00u, 0x00000100u, "0.51"},
        {0xFFFFFFFFu, 0u, "0.00"},
        {0xFFFFFFFFu, 999u, "1.00"},
        // After exactly 2^32 ms the tick is back at the start: ET starts from 0.
        {0x12345678u, 0x12345678u, "0.00"},
        // One millisecond short of that.
        {5u, 4u, "4294967.29"},
    };
    for (const TickCase &c : cases) {
        SCOPED_TRACE("start " + std::to_string(c.start) + ", now " + std::to_string(c.now));
        Restart();
        gFakeClock.ticks = {c.now};
        StopFlag.store(1);
        RunLoop(c.start);
        EXPECT_EQ(std::string("LogID,ET,\r\n1, ") + c.elapsed + ", \r\n", File());
    }
}

TEST_F(SamplingTest, ElapsedTimeRunsOnAcrossTheWrap) {
    gFakeClock.ticks = {0xFFFFFE00u, 0xFFFFFF00u, 0x00000000u, 0x00000100u, 0x00000200u};
    gStopOnTickCall = 5;
    RunLoop(0xFFFFFC00u);
    EXPECT_EQ("LogID,ET,\r\n1, 0.51, \r\n2, 0.77, \r\n3, 1.02, \r\n4, 1.28, \r\n5, 1.54, \r\n",
              File());
}

uint32_t FakeNow() {
    return gFakeClock.now;
}

// The loss is told once however many exchanges fail, once they have failed
// for a second, and the run goes on with the last values.
TEST_F(SamplingTest, AGoneInterfaceIsToldOnceAndTheColumnsRepeatTheirValues) {
    // From row 2 on, 200 ms a row: a second of failures by the end of row 6.
    const size_t rowCases[] = {5, 8};
    for (size_t rows : rowCases) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        Restart();
        // The exchanges' clock: a failed exchange waits out its 100 ms.
        SetExchangeClock(FakeNow);
        SetSleepSource(FakeClockSleep);
        Add("A", 0x10, "x", 1);
        Add("B", 0x20, "x", 1);
        gFake.script.reads = {FakeRead{STATUS_NOERROR, {PositiveReply16(5)}, false, 0},
                              FakeRead{STATUS_NOERROR, {PositiveReply16(6)}, false, 0}};
        gFake.script.responder = [](const PASSTHRU_MSG &) {
            return FakeRead{ERR_DEVICE_NOT_CONNECTED, {}, true, 2};
        };
        FakeTicksEvery(0, 100, rows);
        gStopOnTickCall = rows;
        testing::internal::CaptureStdout();
        RunLoop(0);
        EXPECT_EQ(rows > 5 ? kInterfaceLostMessage : "", testing::internal::GetCapturedStdout());
        std::string expected = "LogID,ET,A,B,\r\n";
        for (size_t row = 1; row <= rows; row++) {
            expected += std::to_string(row) + ", 0." + std::to_string(row) + "0, 5.00, 6.00, \r\n";
        }
        EXPECT_EQ(expected, File());
    }
    EXPECT_EQ(std::string(kInterfaceLostMessage),
              "Error: Lost the OP2.0 cable - the log repeats the last values\n");
}

// The console's lines about the cable and the ECU, between the echoed rows:
// the loop runs on the fake clock, one parameter, and the interface answers
// by the time. An answered exchange takes 10 ms, a failed one 100 ms, and one
// that gets nothing its whole second (its read and the wait for a late
// reply).
struct Weather {
    uint32_t from, to;  // the fault's window, in fake ms
    long status;        // of the reads within it; ERR_BUFFER_EMPTY: the ECU is silent
    bool everyFiftieth; // instead of the window: one failed read in fifty
};

struct MessageCase {
    const char *label;
    Weather weather;
    uint32_t rows;
    // Each message with the LogIDs of the echoed rows just before and after it.
    std::vector<std::string> messages;
};

void PrintTo(const MessageCase &c, std::ostream *os) {
    *os << c.label;
}

Weather gWeather;

FakeRead AnswerByTheClock(const PASSTHRU_MSG &) {
    uint32_t now = gFakeClock.now;
    bool faulty =
        gWeather.everyFiftieth ? gFake.reads % 50 == 0 : now >= gWeather.from && now < gWeather.to;
    FakeRead read;
    if (!faulty) {
        read.status = ERR_TIMEOUT;
        read.records = {PositiveReply16(7)};
        read.takesMs = 10;
    } else if (gWeather.status == ERR_BUFFER_EMPTY) {
        read.status = ERR_BUFFER_EMPTY;
        read.takesMs = 100;
    } else {
        read.status = gWeather.status;
    }
    return read;
}

const std::string kLost = "Lost";
const std::string kBack = "CableBack";
const std::string kSilent = "Silent";
const std::string kAnswers = "EcuBack";

std::vector<MessageCase> MessageCases() {
    return {
        {"NormalRun", {0, 0, STATUS_NOERROR, false}, 300, {}},
        // Rows 1 to 100 take 10 ms each; row 101 begins at 1000.
        {"FailedReadsForLessThanASecond", {1000, 1900, ERR_FAILED, false}, 140, {}},
        {"OneFailedReadInFifty", {0, 0, ERR_FAILED, true}, 400, {}},
        // Failing from 1000: a second of it by the end of row 110 (at
        // 2000); rows work again from row 116 (at 2500).
        {"CableLostThenBack",
         {1000, 2500, ERR_DEVICE_NOT_CONNECTED, false},
         130,
         {kLost + " 110 115", kBack + " 115 120"}},
        // Silent from 1000: each exchange waits its second (reads of 100 ms,
        // the last ending the wait), so row 103 (from 2960) is still waiting
        // when two seconds have passed and gets the reply at 3500: both lines
        // after it.
        {"EcuSilentThenAnswers",
         {1000, 3500, ERR_BUFFER_EMPTY, false},
         130,
         {kSilent + " 100 105", kAnswers + " 100 105"}},
        // Silent from 1000 to 6000: named after row 103 (at 3940); then
        // probed, a request left outstanding for its second and the rows
        // between reading 100 ms for it, until the reply at 6000.
        {"EcuSilentLongerThenAnswers",
         {1000, 6000, ERR_BUFFER_EMPTY, false},
         200,
         {kSilent + " 100 105", kAnswers + " 125 130"}},
    };
}

class LoopMessagesTest : public SamplingTest, public testing::WithParamInterface<MessageCase> {};

TEST_P(LoopMessagesTest, AreToldOnceAfterTheRowInWhichTheyBecameTrue) {
    const MessageCase &c = GetParam();
    gWeather = c.weather;
    SetTickSource(FakeClockTick);
    SetExchangeClock(FakeNow);
    SetSleepSource(FakeClockSleep);
    Add("A", 0x10, "x", 1);
    gFake.script.responder = AnswerByTheClock;
    gStopOnTickCall = c.rows;
    // The echo and the messages both on stdout, as on the console.
    ASSERT_EQ(0, AttachLog(&log_, file_, stdout, &table_));
    attached_ = true;
    testing::internal::CaptureStdout();
    RunSamplingLoop(&api_, kChannel, &table_, &log_, area_.get(), 0);
    std::string output = testing::internal::GetCapturedStdout();
    FlushLog(&log_);

    const std::map<std::string, std::string> names = {{kInterfaceLostMessage, kLost},
                                                      {kInterfaceBackMessage, kBack},
                                                      {kEcuSilentMessage, kSilent},
                                                      {kEcuBackMessage, kAnswers}};
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = output.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(output.substr(at, end + 1 - at));
    }
    std::vector<std::string> seen;
    for (size_t i = 0; i < lines.size(); i++) {
        auto name = names.find(lines[i]);
        if (name == names.end()) {
            EXPECT_EQ("7.00, \n", lines[i].substr(lines[i].find(", ", lines[i].find(", ") + 2) + 2))
                << "an echoed row of A's own value: " << lines[i];
            continue;
        }
        uint32_t before = 0;
        uint32_t after = 0;
        for (size_t j = i; j-- > 0 && before == 0;) {
            before = (uint32_t)atoi(lines[j].c_str());
        }
        for (size_t j = i + 1; j < lines.size() && after == 0; j++) {
            after = (uint32_t)atoi(lines[j].c_str());
        }
        seen.push_back(name->second + " " + std::to_string(before) + " " + std::to_string(after));
    }
    EXPECT_EQ(c.messages, seen) << output;
}

INSTANTIATE_TEST_SUITE_P(Weathers, LoopMessagesTest, testing::ValuesIn(MessageCases()),
                         [](const testing::TestParamInfo<MessageCase> &info) {
                             return std::string(info.param.label);
                         });

// One address that never answers, polled on every row beside one that
// answers on every twentieth: it is named once, and the ECU, which answers,
// is not said to be silent, however long the dead address is polled alone.
// With the ignition off the ECU is told once, when both have missed.
TEST_F(SamplingTest, AnAddressThatNeverAnswersIsNamedOnceAndTheEcuOnlyWhenItIsSilent) {
    struct DeadCase {
        const char *label;
        bool bAnswers;
        std::vector<std::string> lines;
    };
    const DeadCase cases[] = {
        {"B answers",
         true,
         {"Error: A (0x10) gets no reply - its column repeats its last value\n"}},
        {"ignition off", false, {kEcuSilentMessage}},
    };
    for (const DeadCase &c : cases) {
        SCOPED_TRACE(c.label);
        Restart();
        SetTickSource(FakeClockTick);
        SetExchangeClock([]() { return gFakeClock.now; });
        SetSleepSource(FakeClockSleep);
        Add("A", 0x10, "x", 1);
        Add("B", 0x20, "x", 20);
        static bool bAnswers;
        bAnswers = c.bAnswers;
        gFake.script.responder = [](const PASSTHRU_MSG &written) {
            FakeRead read;
            read.takesMs = 100;
            read.status = ERR_BUFFER_EMPTY;
            if (bAnswers && RequestAddress(written) == 0x20) {
                read.status = ERR_TIMEOUT;
                read.records = {PositiveReply16(9)};
                read.takesMs = 10;
            }
            return read;
        };
        gStopOnTickCall = 100;
        ASSERT_EQ(0, AttachLog(&log_, file_, stdout, &table_));
        attached_ = true;
        testing::internal::CaptureStdout();
        RunSamplingLoop(&api_, kChannel, &table_, &log_, area_.get(), 0);
        std::string output = testing::internal::GetCapturedStdout();
        std::vector<std::string> told;
        for (size_t at = 0, end; (end = output.find('\n', at)) != std::string::npos; at = end + 1) {
            std::string line = output.substr(at, end + 1 - at);
            if (line.compare(0, 2, "LogID") != 0 && (line[0] < '0' || line[0] > '9')) {
                told.push_back(line);
            } else if (line[0] >= '0' && line[0] <= '9' && c.bAnswers && atoi(line.c_str()) >= 20) {
                EXPECT_NE(std::string::npos, line.find(", 0.00, 9.00, ")) << line;
            }
        }
        EXPECT_EQ(c.lines, told) << output;
    }
}

// A log that cannot be written ends the loop with -1 instead of running on
// with nowhere for the rows: at the write every 4 KiB, or once a second.
TEST_F(SamplingTest, ALogThatCannotBeWrittenEndsTheLoop) {
    struct FullCase {
        const char *label;
        uint32_t tickStep; // a second or more per row: the once-a-second write
    };
    const FullCase cases[] = {{"at 4 KiB", 0}, {"once a second", 1000}};
    for (const FullCase &c : cases) {
        SCOPED_TRACE(c.label);
        Restart();
        Add("A", 0x10, "x", 1);
        gFake.script.responder = ReplyWithReadNumber;
        FILE *full = fopen("/dev/full", "w");
        ASSERT_NE(nullptr, full);
        ASSERT_EQ(0, AttachLog(&log_, full, console_, &table_));
        attached_ = true;
        WriteLogHeader(&log_, &table_);
        FakeTicksEvery(0, c.tickStep, 100000);
        int result = RunSamplingLoop(&api_, kChannel, &table_, &log_, area_.get(), 0);
        EXPECT_EQ(-1, result);
        EXPECT_TRUE(log_.failed);
        EXPECT_EQ(-1, FlushLog(&log_));
        size_t writes = FakeCallsNamed("PassThruWriteMsgs").size();
        if (c.tickStep == 0) {
            // About 4 KiB of rows of about 18 bytes, then the end.
            EXPECT_GT(writes, 100u);
            EXPECT_LT(writes, 400u);
        } else {
            // The first row's write of the header fails before its exchange.
            EXPECT_EQ(0u, writes);
        }
        fclose(full);
    }
}

} // namespace
