// The ECU's memory, its answers and the bus's delivery, without the library.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "bus.h"
#include "ecu.h"
#include "j2534/j2534.h"
#include "scenario.h"

namespace {

// Checks the simulated ECU in two halves. The memory and answer tests turn scenario text into a
// Scenario through Parsed, then call SignalValue, ReadEcuMemory or AnswerRequest directly with a
// chosen time, so no clock is involved. The bus tests use a fixture that fills its scenario with
// defaults, advance the bus by hand and drain what has arrived. Parsed hands out one static
// Scenario, so a second call overwrites the result of the first. Signal and request times are in
// milliseconds, while reply delays and bus times are in microseconds.
Scenario *Parsed(const std::string &text) {
    static Scenario scenario;
    ParseScenario(text.data(), text.size(), "vecu.txt", &scenario);
    EXPECT_EQ(scenario.warningCount, 0) << scenario.warnings[0];
    return &scenario;
}

// Bytes past data stay zero because the whole frame is cleared first. The loop does not check the
// size, so data must fit frame.data.
CanFrame Frame(uint32_t id, std::vector<uint8_t> data) {
    CanFrame frame;
    memset(&frame, 0, sizeof(frame));
    frame.id = id;
    frame.length = static_cast<uint8_t>(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        frame.data[i] = data[i];
    }
    return frame;
}

// Copies only length bytes, so comparing the result checks the frame's length as well as its
// content.
std::vector<uint8_t> Bytes(const CanFrame &frame) {
    return std::vector<uint8_t>(frame.data, frame.data + frame.length);
}

TEST(EcuMemory, SignalsFollowTheirShapeOverTime) {
    struct Case {
        SignalShape shape;
        uint32_t low, high, periodMs;
        double tMs;
        uint32_t expected;
    };
    // Ramps hold their end value and may fall: 200 to 0 over 1000 ms is 200 - 200 * 0.25 = 150 at
    // 250 ms. Sine and triangle start at the minimum, peak at half the period and repeat, so the
    // triangle at 1250 ms equals the one at 250 ms, 100.
    const Case cases[] = {
        {kShapeConst, 90, 0, 0, 123456, 90},       {kShapeRamp, 0, 200, 1000, 0, 0},
        {kShapeRamp, 0, 200, 1000, 500, 100},      {kShapeRamp, 0, 200, 1000, 1000, 200},
        {kShapeRamp, 0, 200, 1000, 60000, 200},    {kShapeRamp, 200, 0, 1000, 250, 150},
        {kShapeSine, 100, 300, 1000, 0, 100},      {kShapeSine, 100, 300, 1000, 250, 200},
        {kShapeSine, 100, 300, 1000, 500, 300},    {kShapeSine, 100, 300, 1000, 2000, 100},
        {kShapeTriangle, 0, 200, 1000, 0, 0},      {kShapeTriangle, 0, 200, 1000, 250, 100},
        {kShapeTriangle, 0, 200, 1000, 500, 200},  {kShapeTriangle, 0, 200, 1000, 750, 100},
        {kShapeTriangle, 0, 200, 1000, 1250, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << " at " << c.tMs << " ms");
        MemoryEntry entry = {0x100, 2, c.shape, c.low, c.high, c.periodMs};
        EXPECT_EQ(SignalValue(&entry, c.tMs), c.expected);
    }
    // The span fills all 32 bits, so a peak that rounded or wrapped past the top would show here.
    MemoryEntry full = {0x100, 4, kShapeSine, 0, 0xFFFFFFFFu, 100};
    EXPECT_EQ(SignalValue(&full, 50), 0xFFFFFFFFu);
}

TEST(EcuMemory, IsByteAddressedBigEndianAndLaterEntriesWin) {
    // The entry at 202 lies inside the one at 200 and replaces only its third byte, 0xC3, with
    // 0xEE.
    Scenario *s = Parsed("mem 100 2 const 0x1234\nmem 102 1 const 0x56\n"
                         "mem 200 4 const 0xA1B2C3D4\nmem 202 1 const 0xEE\n");
    struct Case {
        uint32_t address;
        int size;
        int result;
        std::vector<uint8_t> bytes;
    };
    // A read fails as a whole when one of its bytes has no entry: 0x0FF misses its first byte, and
    // 0x102 with size 2 misses 0x103.
    const Case cases[] = {
        {0x100, 1, 0, {0x12}},       {0x100, 3, 0, {0x12, 0x34, 0x56}},
        {0x101, 2, 0, {0x34, 0x56}}, {0x200, 4, 0, {0xA1, 0xB2, 0xEE, 0xD4}},
        {0x0FF, 2, -1, {}},          {0x102, 2, -1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " size " << c.size);
        uint8_t out[6] = {};
        ASSERT_EQ(ReadEcuMemory(s, c.address, c.size, 0, out), c.result);
        if (c.result == 0) {
            EXPECT_EQ(std::vector<uint8_t>(out, out + c.size), c.bytes);
        }
    }
}

TEST(EcuAnswers, ReadRequestsGetPositiveNegativeOrNoReplies) {
    // The quirks sit both on addresses with memory (102, 110, 120) and without (300, 301), which
    // shows that a quirk applies before memory is looked up. A negative line without a code
    // answers 0x31.
    Scenario *s = Parsed("latency 7\nmem 100 2 const 0x1234\nmem 102 4 const 0x56789ABC\n"
                         "noreply 300\nnegative 301 22\nmem 110 1 const 9\n"
                         "late 110 300\ndouble 102\nmem 120 1 const 1\nnegative 120\n");
    struct Case {
        const char *what;
        CanFrame request;
        int replies;
        std::vector<uint8_t> reply;
        int64_t delayUs;
    };
    // A request holds the payload length 5, service 0x23, three address bytes and a size: 05 23 00
    // 01 02 02 reads two bytes at 0x000102. A positive reply holds 1 + size, 0x63 and the data,
    // padded with zeros to eight bytes, here 03 63 56 78. Delays are the latency of 7 ms plus any
    // late quirk, so address 110 gives 7000 + 300000 us.
    const Case cases[] = {
        {"two bytes",
         Frame(0x7E0, {0x05, 0x23, 0x00, 0x01, 0x02, 0x02, 0x00, 0x00}),
         2,
         {0x03, 0x63, 0x56, 0x78, 0, 0, 0, 0},
         7000},
        {"six bytes over two entries",
         Frame(0x7E0, {0x05, 0x23, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00}),
         1,
         {0x07, 0x63, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC},
         7000},
        {"short record",
         Frame(0x7E0, {0x05, 0x23, 0x00, 0x01, 0x10, 0x01}),
         1,
         {0x02, 0x63, 0x09, 0, 0, 0, 0, 0},
         307000},
        {"unknown address",
         Frame(0x7E0, {0x05, 0x23, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00}),
         1,
         {0x03, 0x7F, 0x23, 0x31, 0, 0, 0, 0},
         7000},
        {"size 0",
         Frame(0x7E0, {0x05, 0x23, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}),
         1,
         {0x03, 0x7F, 0x23, 0x31, 0, 0, 0, 0},
         7000},
        {"size 7",
         Frame(0x7E0, {0x05, 0x23, 0x00, 0x01, 0x00, 0x07, 0x00, 0x00}),
         1,
         {0x03, 0x7F, 0x23, 0x31, 0, 0, 0, 0},
         7000},
        {"quirk: negative",
         Frame(0x7E0, {0x05, 0x23, 0x00, 0x03, 0x01, 0x01, 0x00, 0x00}),
         1,
         {0x03, 0x7F, 0x23, 0x22, 0, 0, 0, 0},
         7000},
        {"quirk: negative over memory",
         Frame(0x7E0, {0x05, 0x23, 0x00, 0x01, 0x20, 0x01}),
         1,
         {0x03, 0x7F, 0x23, 0x31, 0, 0, 0, 0},
         7000},
        {"quirk: no reply",
         Frame(0x7E0, {0x05, 0x23, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00}),
         0,
         {},
         0},
        {"other service",
         Frame(0x7E0, {0x03, 0x22, 0xF1, 0x90, 0, 0, 0, 0}),
         1,
         {0x03, 0x7F, 0x22, 0x11, 0, 0, 0, 0},
         7000},
        {"wrong request length",
         Frame(0x7E0, {0x04, 0x23, 0x00, 0x01, 0x00, 0, 0, 0}),
         1,
         {0x03, 0x7F, 0x23, 0x13, 0, 0, 0, 0},
         7000},
        {"other identifier",
         Frame(0x7E1, {0x05, 0x23, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00}),
         0,
         {},
         0},
        {"reply identifier",
         Frame(0x7E8, {0x05, 0x23, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00}),
         0,
         {},
         0},
        {"first frame", Frame(0x7E0, {0x10, 0x23, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00}), 0, {}, 0},
        {"empty single frame", Frame(0x7E0, {0x00, 0x23, 0x00, 0x01, 0x00, 0x01, 0, 0}), 0, {}, 0},
        {"payload cut short", Frame(0x7E0, {0x05, 0x23, 0x00, 0x01}), 0, {}, 0},
        {"no data", Frame(0x7E0, {}), 0, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EcuReply replies[kMaxReplies];
        // ASSERT leaves the test on a wrong count, so the loop below never looks at replies that
        // were not filled in.
        ASSERT_EQ(AnswerRequest(s, &c.request, 0, replies), c.replies);
        for (int i = 0; i < c.replies; ++i) {
            EXPECT_EQ(replies[i].frame.id, kEcuReplyId);
            EXPECT_EQ(Bytes(replies[i].frame), c.reply);
            // The second copy from the double quirk is due 1 ms after the first: 7000 us, then
            // 8000 us.
            EXPECT_EQ(replies[i].delayUs, c.delayUs + 1000 * i);
        }
    }
}

TEST(EcuAnswers, LengthQuirkChangesOnlyTheLengthByte) {
    Scenario *s = Parsed("mem 100 2 const 0x1234\nlength 100 5\n");
    CanFrame request = Frame(0x7E0, {0x05, 0x23, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00});
    EcuReply replies[kMaxReplies];
    ASSERT_EQ(AnswerRequest(s, &request, 0, replies), 1);
    // The true length byte would be 3 (0x63 and two data bytes); the data and the padding stay as
    // they were.
    EXPECT_EQ(Bytes(replies[0].frame), (std::vector<uint8_t>{0x05, 0x63, 0x12, 0x34, 0, 0, 0, 0}));
}

TEST(EcuAnswers, MovingValuesAreTakenAtTheRequestTime) {
    Scenario *s = Parsed("mem 100 1 ramp 0 100 1000\n");
    CanFrame request = Frame(0x7E0, {0x05, 0x23, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00});
    EcuReply replies[kMaxReplies];
    ASSERT_EQ(AnswerRequest(s, &request, 300, replies), 1);
    // data[2] is the first value byte, after the length and 0x63. The ramp gives 100 * 300 / 1000
    // = 30, and 90 at 900 ms.
    EXPECT_EQ(replies[0].frame.data[2], 30);
    ASSERT_EQ(AnswerRequest(s, &request, 900, replies), 1);
    EXPECT_EQ(replies[0].frame.data[2], 90);
}

struct BusFixture : testing::Test {
    Scenario scenario;
    Bus bus;
    void SetUp() override {
        SetConformingDefaults(&scenario);
        BusReset(&bus, &scenario, 0);
    }
    // A zero mask ignores every identifier bit, so the zero pattern matches any frame. The ASSERT
    // here ends only this helper, not the test that called it.
    void PassEverything() {
        const uint8_t zeros[4] = {0, 0, 0, 0};
        unsigned long id;
        ASSERT_EQ(BusAddFilter(&bus, PASS_FILTER, zeros, zeros, 4, &id), 0);
    }
    // Empties the receive queue, so each later count covers only frames that arrived after the
    // previous call.
    std::vector<TimedFrame> Drain() {
        std::vector<TimedFrame> frames;
        TimedFrame frame;
        while (BusReceive(&bus, &frame) == 0) {
            frames.push_back(frame);
        }
        return frames;
    }
};

TEST_F(BusFixture, FramesArriveInTimeOrderAndNotBeforeTheirTime) {
    PassEverything();
    const int64_t times[] = {3000, 1000, 2000, 1000};
    for (int i = 0; i < 4; ++i) {
        // The identifier records the sending order: 0x101 and 0x103 share time 1000, which makes
        // the order of a tie visible.
        CanFrame frame = Frame(0x100 + static_cast<uint32_t>(i), {});
        ASSERT_EQ(BusTransmit(&bus, &frame, times[i]), 0);
    }
    EXPECT_EQ(BusNextArrival(&bus, &scenario), 1000);
    BusAdvance(&bus, &scenario, 999);
    EXPECT_TRUE(Drain().empty());
    // 2500 takes in both frames at 1000 and the one at 2000, and leaves 0x100 in flight for 3000.
    BusAdvance(&bus, &scenario, 2500);
    std::vector<TimedFrame> frames = Drain();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].frame.id, 0x101u); // same time: in sending order
    EXPECT_EQ(frames[1].frame.id, 0x103u);
    EXPECT_EQ(frames[2].frame.id, 0x102u);
    EXPECT_EQ(frames[2].timeUs, 2000);
    EXPECT_EQ(BusNextArrival(&bus, &scenario), 3000);
}

TEST_F(BusFixture, BroadcastsComeEveryPeriodAndALongGapOnlyFillsTheQueue) {
    scenario.broadcasts[scenario.broadcastCount++] = Broadcast{0x201, 10, {1, 2, 3, 4, 5, 6, 7, 8}};
    // SetUp reset the bus before this broadcast existed, so it is reset again to schedule it. The
    // first frame is due one full period after the reset, at 10000 us.
    BusReset(&bus, &scenario, 0);
    PassEverything();
    EXPECT_EQ(BusNextArrival(&bus, &scenario), 10000);
    // By 35 ms the frames for 10, 20 and 30 ms are due; each carries its due time, not the time of
    // the advance.
    BusAdvance(&bus, &scenario, 35000);
    std::vector<TimedFrame> frames = Drain();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2].timeUs, 30000);
    EXPECT_EQ(Bytes(frames[2].frame), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

    BusAdvance(&bus, &scenario, 3600LL * 1000000); // an hour unread
    EXPECT_EQ(Drain().size(), static_cast<size_t>(kRxCapacity));
    // The frame due exactly on the hour has been handled, and the schedule keeps its 10 ms steps
    // although most of the frames were dropped.
    EXPECT_EQ(BusNextArrival(&bus, &scenario), 3600LL * 1000000 + 10000);
}

TEST_F(BusFixture, FullQueuesDropFramesRatherThanGrow) {
    PassEverything();
    CanFrame frame = Frame(0x7E8, {1});
    for (int i = 0; i < kInFlightCapacity; ++i) {
        ASSERT_EQ(BusTransmit(&bus, &frame, 10), 0);
    }
    EXPECT_EQ(BusTransmit(&bus, &frame, 10), -1);
    // Takes the frames out of flight, which makes room for the ten sent below.
    BusAdvance(&bus, &scenario, 10);
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(BusTransmit(&bus, &frame, 20), 0);
    }
    BusAdvance(&bus, &scenario, 20);
    // Nothing was drained in between, so both batches compete for the receive queue. The count
    // holds as long as kInFlightCapacity + 10 is at least kRxCapacity.
    EXPECT_EQ(Drain().size(), static_cast<size_t>(kRxCapacity));
}

} // namespace
