// The library through its entry points, loaded as the logger loads it.
#include <gtest/gtest.h>
#include <string.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vecu_harness.h"

namespace {

// Scenario lines give addresses in hex: 0x100 holds the single byte 0x5A and 0x102 the two bytes
// 0x12 0x34. Address 0x101 is left undefined on purpose of the cases below, which expect a refusal
// there, so a third mem line could change their result.
const char kEcu[] = "mem 100 1 const 0x5A\nmem 102 2 const 0x1234\n";
// Adds a frame with id 0x201 and data AA BB that comes without a request. Its id and first data
// byte differ from those of the reply (0x7E8, 0x02), which lets the filter tests tell the two
// apart.
const char kEcuAndBroadcast[] = "mem 100 1 const 0x5A\nbroadcast 201 20 AA BB\n";

// The simulator runs in real time, so the tests use these pauses to let replies and broadcasts
// arrive. A pause has to be longer than the latency or period of the scenario in use.
void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Reads what has arrived, without waiting.
std::vector<PASSTHRU_MSG> Drain(VecuTest *test) {
    // One call hands back at most 64 records; whatever else is queued stays there for a later
    // read.
    std::vector<PASSTHRU_MSG> msgs(64);
    // The count goes in as the room in the array and comes back as the number of records filled
    // in.
    unsigned long count = msgs.size();
    // The status is ignored because fewer than 64 waiting records is the normal case here and is
    // reported as a timeout or an empty buffer. The returned count carries the result. It goes
    // straight into resize, so this helper does not fit a scenario with "badcount read".
    test->Read(msgs.data(), &count, 0);
    msgs.resize(count);
    return msgs;
}

// Collapses what Drain returns to the distinct ids. A broadcast may have come once or five times
// in the same pause, and a set makes the comparison independent of that.
std::set<uint32_t> DrainIds(VecuTest *test) {
    std::set<uint32_t> ids;
    for (const PASSTHRU_MSG &msg : Drain(test)) {
        ids.insert(RecordId(msg));
    }
    return ids;
}

TEST(VecuExports, AllFourteenEntryPointsHaveTheirPlainNames) {
    // The check covers what kEntryPointNames lists, so an export that is missing from that array
    // goes unnoticed here. The name is streamed into the message because a null pointer would not
    // say which lookup failed.
    for (const char *name : kEntryPointNames) {
        EXPECT_NE(VecuSymbol(name), nullptr) << name;
    }
}

// One device can be open at a time, and its id dies with Close. The order matters: the refused
// Open with a null pointer must not take the device, or the Open after it would report it in use.
TEST_F(VecuTest, OpenAndCloseFollowTheDeviceRules) {
    unsigned long second = 0;
    EXPECT_EQ(api->Open(nullptr, nullptr), ERR_NULL_PARAMETER);
    ASSERT_EQ(api->Open(nullptr, &device), STATUS_NOERROR);
    EXPECT_NE(device, 0u);
    EXPECT_EQ(api->Open(nullptr, &second), ERR_DEVICE_IN_USE);
    // A Close with a wrong id must leave the open device alone; the Close with the right id just
    // after it would fail otherwise.
    EXPECT_EQ(api->Close(device + 7), ERR_INVALID_DEVICE_ID);
    EXPECT_EQ(api->Close(device), STATUS_NOERROR);
    EXPECT_EQ(api->Close(device), ERR_INVALID_DEVICE_ID);
    // Shows that the second, refused Close did no harm and that the device can be taken again
    // after a proper one.
    EXPECT_EQ(api->Open(nullptr, &second), STATUS_NOERROR);
}

// Runs a table of Connect calls against one open device, then checks what Disconnect and Close
// release. The refused rows come before the accepted one, so they also show that a failed Connect
// does not occupy the channel.
TEST_F(VecuTest, ConnectTakesCanAt500kOnTheOpenDevice) {
    ASSERT_EQ(api->Open(nullptr, &device), STATUS_NOERROR);
    struct Case {
        const char *what;
        // The offset is added to the open device's id: 0 means the real device, and 9 gives an id
        // that was not handed out.
        unsigned long deviceOffset, protocol, baud;
        bool nullChannel;
        long expected;
    };
    // Order matters in the last two rows: "a second channel" is refused because the row before it
    // connected. A new row that expects another error belongs above them.
    const Case cases[] = {
        {"unknown device", 9, CAN, 500000, false, ERR_INVALID_DEVICE_ID},
        {"no channel pointer", 0, CAN, 500000, true, ERR_NULL_PARAMETER},
        {"ISO 15765", 0, 6, 500000, false, ERR_INVALID_PROTOCOL_ID},
        {"J1850 VPW", 0, 1, 500000, false, ERR_INVALID_PROTOCOL_ID},
        {"250 kbit/s", 0, CAN, 250000, false, ERR_INVALID_BAUDRATE},
        {"CAN at 500 kbit/s", 0, CAN, 500000, false, STATUS_NOERROR},
        {"a second channel", 0, CAN, 500000, false, ERR_CHANNEL_IN_USE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unsigned long id = 0;
        EXPECT_EQ(api->Connect(device + c.deviceOffset, c.protocol, 0, c.baud,
                               c.nullChannel ? nullptr : &id),
                  c.expected);
        // The fixture's channel is set from the accepted row alone, so the refused second Connect
        // cannot overwrite the id that Disconnect needs below.
        if (c.expected == STATUS_NOERROR) {
            channel = id;
            EXPECT_NE(channel, 0u);
            // Device and channel ids must not coincide, since a later test passes a device id
            // where a channel id is due and expects it to be refused.
            EXPECT_NE(channel, device);
        }
    }
    EXPECT_EQ(api->Disconnect(channel), STATUS_NOERROR);
    EXPECT_EQ(api->Connect(device, CAN, 0, 500000, &channel), STATUS_NOERROR);
    // The device is closed with its channel still connected. That succeeds, and the old device id
    // is then refused for a new Connect.
    EXPECT_EQ(api->Close(device), STATUS_NOERROR);
    EXPECT_EQ(api->Connect(device, CAN, 0, 500000, &channel), ERR_INVALID_DEVICE_ID);
}

// Sends the same seven calls to three kinds of bad channel id: one not handed out, a live device
// id, and a channel that has just been disconnected.
TEST_F(VecuTest, ChannelCallsRefuseChannelsThatAreNotConnected) {
    NewRun(kEcu);
    OpenChannel();
    PASSTHRU_MSG msg = ReadRequest(0x100, 1);
    // Collects the statuses of one id in a braced list, whose elements C++ evaluates from left to
    // right. Disconnect stands last so that, should an id be accepted by mistake, the other calls
    // still run against it first.
    auto calls = [&](unsigned long id) {
        unsigned long count = 1;
        unsigned long filter = 0;
        return std::vector<long>{api->ReadMsgs(id, &msg, &count, 0),
                                 api->WriteMsgs(id, &msg, &count, 0),
                                 api->StartMsgFilter(id, PASS_FILTER, &msg, &msg, nullptr, &filter),
                                 api->StopMsgFilter(id, 1),
                                 api->Ioctl(id, CLEAR_RX_BUFFER, nullptr, nullptr),
                                 api->Ioctl(id, CLEAR_MSG_FILTERS, nullptr, nullptr),
                                 api->Disconnect(id)};
    };
    // The device id is live but of the wrong kind, so a lookup that took both kinds from one table
    // without telling them apart would fail here.
    for (unsigned long id : {channel + 5, device}) {
        SCOPED_TRACE(id);
        for (long status : calls(id)) {
            EXPECT_EQ(status, ERR_INVALID_CHANNEL_ID);
        }
    }
    ASSERT_EQ(api->Disconnect(channel), STATUS_NOERROR);
    // The same number worked until the Disconnect above; a library that kept answering on it would
    // be caught by this second round.
    for (long status : calls(channel)) {
        EXPECT_EQ(status, ERR_INVALID_CHANNEL_ID);
    }
}

// Opens a real channel first, so that the ids are valid and the null pointer is the one thing
// wrong with the call.
TEST_F(VecuTest, MissingPointersAreRefusedNotFollowed) {
    NewRun(kEcu);
    OpenChannel();
    PASSTHRU_MSG msg = ReadRequest(0x100, 1);
    unsigned long count = 1;
    unsigned long id = 0;
    char text[80];
    struct Case {
        const char *what;
        // Holds the call back until the loop runs it, so that a failure is reported under the
        // trace of its own row. The lambdas capture by reference and must not outlive this test's
        // locals.
        std::function<long()> call;
    };
    // "Open" and "Connect" run while the device and the channel are already taken, yet expect
    // ERR_NULL_PARAMETER. The pointer check therefore has to come before the in-use check, or
    // these two rows would see ERR_DEVICE_IN_USE and ERR_CHANNEL_IN_USE.
    const Case cases[] = {
        {"Open", [&] { return api->Open(nullptr, nullptr); }},
        {"Connect", [&] { return api->Connect(device, CAN, 0, 500000, nullptr); }},
        {"ReadMsgs records", [&] { return api->ReadMsgs(channel, nullptr, &count, 0); }},
        {"ReadMsgs count", [&] { return api->ReadMsgs(channel, &msg, nullptr, 0); }},
        {"WriteMsgs records", [&] { return api->WriteMsgs(channel, nullptr, &count, 0); }},
        {"WriteMsgs count", [&] { return api->WriteMsgs(channel, &msg, nullptr, 0); }},
        {"filter mask",
         [&] { return api->StartMsgFilter(channel, PASS_FILTER, nullptr, &msg, nullptr, &id); }},
        {"filter pattern",
         [&] { return api->StartMsgFilter(channel, PASS_FILTER, &msg, nullptr, nullptr, &id); }},
        {"filter id",
         [&] { return api->StartMsgFilter(channel, PASS_FILTER, &msg, &msg, nullptr, nullptr); }},
        {"ReadVersion", [&] { return api->ReadVersion(device, text, nullptr, text); }},
        {"GetLastError", [&] { return api->GetLastError(nullptr); }},
        {"READ_VBATT", [&] { return api->Ioctl(device, READ_VBATT, nullptr, nullptr); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), ERR_NULL_PARAMETER);
    }
}

// Separates calls that are refused as unsupported from those that report success although the
// simulator has little to do for them. The ids are valid, so ERR_NOT_SUPPORTED cannot be mistaken
// for a bad id.
TEST_F(VecuTest, UnmodelledCallsSayNotSupportedAndTheSimpleOnesAnswer) {
    OpenChannel();
    PASSTHRU_MSG msg = CanRecord(0x123, {1});
    unsigned long id = 0;
    unsigned long value = 0;
    EXPECT_EQ(api->StartPeriodicMsg(channel, &msg, &id, 100), ERR_NOT_SUPPORTED);
    EXPECT_EQ(api->StopPeriodicMsg(channel, 1), ERR_NOT_SUPPORTED);
    EXPECT_EQ(api->SetProgrammingVoltage(device, 12, 5000), ERR_NOT_SUPPORTED);
    EXPECT_EQ(api->Ioctl(channel, GET_CONFIG, &value, nullptr), ERR_NOT_SUPPORTED);
    // An unknown Ioctl number gets the same answer as a known one that is not modelled.
    EXPECT_EQ(api->Ioctl(channel, 0xFFFF, nullptr, nullptr), ERR_NOT_SUPPORTED);
    EXPECT_EQ(api->Ioctl(channel, CLEAR_TX_BUFFER, nullptr, nullptr), STATUS_NOERROR);
    EXPECT_EQ(api->Ioctl(channel, CLEAR_PERIODIC_MSGS, nullptr, nullptr), STATUS_NOERROR);
    // READ_VBATT takes the device id, where the buffer calls above take the channel id. The result
    // is in millivolts, so the two limits below mean 11 V and 15 V.
    EXPECT_EQ(api->Ioctl(device, READ_VBATT, nullptr, &value), STATUS_NOERROR);
    EXPECT_GT(value, 11000u);
    EXPECT_LT(value, 15000u);
    EXPECT_EQ(api->Ioctl(0xFFFFFFFFUL, READ_VBATT, nullptr, &value), ERR_INVALID_DEVICE_ID);

    char firmware[80], dll[80], version[80];
    // A wrong device id is tried first, before the buffers are expected to hold text.
    EXPECT_EQ(api->ReadVersion(device + 1, firmware, dll, version), ERR_INVALID_DEVICE_ID);
    ASSERT_EQ(api->ReadVersion(device, firmware, dll, version), STATUS_NOERROR);
    EXPECT_STREQ(version, "04.04");

    char text[80];
    // Provokes an error whose text can be checked: the message has to quote the refused rate,
    // 125000, and not just name the error. GetLastError must follow directly, as another failing
    // call in between could replace the text.
    EXPECT_EQ(api->Connect(device, CAN, 0, 125000, &id), ERR_INVALID_BAUDRATE);
    ASSERT_EQ(api->GetLastError(text), STATUS_NOERROR);
    EXPECT_NE(strstr(text, "125000"), nullptr) << text;
}

// Sends the same request three times: with no filter, with a block filter, and with a pass filter
// added. The reply shows up in the last round alone.
TEST_F(VecuTest, NothingArrivesUntilAPassFilterIsSet) {
    NewRun(kEcuAndBroadcast);
    OpenChannel();
    PASSTHRU_MSG msg;
    unsigned long count = 1;
    ASSERT_EQ(Request(0x100, 1), STATUS_NOERROR);
    EXPECT_EQ(Read(&msg, &count, 150), ERR_BUFFER_EMPTY);
    EXPECT_EQ(count, 0u);

    // A block filter alone passes nothing either.
    ASSERT_EQ(AddFilter(BLOCK_FILTER, {0, 0, 0x07, 0xFF}, {0, 0, 0x07, 0xFF}), STATUS_NOERROR);
    // The block filter names id 0x7FF, which neither 0x7E8 nor 0x201 matches. The read below is
    // thus empty for want of a pass filter, not because the reply was blocked.
    ASSERT_EQ(Request(0x100, 1), STATUS_NOERROR);
    // The empty read set the count to 0, and a read for 0 records succeeds without a message.
    // Leaving out this reset would turn the next check into one of that case.
    count = 1;
    EXPECT_EQ(Read(&msg, &count, 150), ERR_BUFFER_EMPTY);

    // The block filter is still in place here, so the test also shows that it does not stop frames
    // it does not match.
    ASSERT_EQ(PassOnly(0x7E8), STATUS_NOERROR);
    ASSERT_EQ(Request(0x100, 1), STATUS_NOERROR);
    count = 1;
    ASSERT_EQ(Read(&msg, &count, 1000), STATUS_NOERROR);
    EXPECT_EQ(RecordId(msg), 0x7E8u);
}

TEST_F(VecuTest, FramesThatArrivedBeforeTheFilterAreGone) {
    NewRun(kEcu);
    OpenChannel();
    ASSERT_EQ(Request(0x100, 1), STATUS_NOERROR);
    // Gives the reply time to come in while no filter is set. Without the pause it could arrive
    // after PassOnly, pass the filter and make the read below succeed.
    SleepMs(50);
    ASSERT_EQ(PassOnly(0x7E8), STATUS_NOERROR);
    PASSTHRU_MSG msg;
    unsigned long count = 1;
    EXPECT_EQ(Read(&msg, &count, 150), ERR_BUFFER_EMPTY);
}

// Runs one request and some broadcasts through a single pass filter per row and compares which of
// the two ids got through. Mask and pattern bytes 0 to 3 cover the id, high byte first, and byte 4
// onwards the frame's data.
TEST_F(VecuTest, MaskAndPatternDecideWhichFramesPass) {
    struct Case {
        const char *what;
        std::vector<uint8_t> mask, pattern;
        bool reply, broadcast;
    };
    // A frame passes when frame and pattern agree in the bits the mask sets. With mask 0x700 and
    // pattern 0x712, the reply gives 0x7E8 & 0x700 = 0x700, equal to 0x712 & 0x700, and passes;
    // the broadcast gives 0x200 and does not. In a six-byte filter the last byte meets the second
    // data byte: 0x63 in the reply, 0xBB in the broadcast. The one-byte filter looks at the top id
    // byte, which is 0 in both.
    const Case cases[] = {
        {"the reply's id", {0, 0, 0x07, 0xFF}, {0, 0, 0x07, 0xE8}, true, false},
        {"the broadcast's id", {0, 0, 0x07, 0xFF}, {0, 0, 0x02, 0x01}, false, true},
        {"an empty mask passes all", {0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}, true, true},
        {"pattern bits outside the mask", {0, 0, 0x07, 0x00}, {0, 0, 0x07, 0x12}, true, false},
        {"data bytes: positive replies",
         {0, 0, 0x07, 0xFF, 0, 0xFF},
         {0, 0, 0x07, 0xE8, 0, 0x63},
         true,
         false},
        {"data bytes: no frame", {0, 0, 0, 0, 0, 0xFF}, {0, 0, 0, 0, 0, 0x7F}, false, false},
        {"data bytes: the broadcast", {0, 0, 0, 0, 0xFF}, {0, 0, 0, 0, 0xAA}, false, true},
        {"a single byte", {0xFF}, {0x00}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts anew for each row. A pass filter left over from the row before would let in
        // frames that this row expects to be kept out.
        NewRun(kEcuAndBroadcast);
        OpenChannel();
        ASSERT_EQ(AddFilter(PASS_FILTER, c.mask, c.pattern), STATUS_NOERROR);
        ASSERT_EQ(Request(0x100, 1), STATUS_NOERROR);
        // Long enough for the reply and for at least one broadcast; the rows that expect 0x201
        // depend on it.
        SleepMs(120);
        std::set<uint32_t> ids = DrainIds(this);
        EXPECT_EQ(ids.count(0x7E8), c.reply ? 1u : 0u);
        EXPECT_EQ(ids.count(0x201), c.broadcast ? 1u : 0u);
    }
}

// Takes two filters away step by step and watches which ids remain: block wins over pass, stopping
// the block filter lets the broadcast in again, and clearing leaves nothing that passes.
TEST_F(VecuTest, BlockFiltersStopFilterAndClearFilters) {
    NewRun(kEcuAndBroadcast);
    OpenChannel();
    unsigned long all = 0;
    unsigned long block = 0;
    ASSERT_EQ(AddFilter(PASS_FILTER, {0, 0, 0, 0}, {0, 0, 0, 0}, &all), STATUS_NOERROR);
    // Its pattern is id 0x201, which the pass-all filter above also matches. This overlap is what
    // shows the precedence.
    ASSERT_EQ(AddFilter(BLOCK_FILTER, {0, 0, 0x07, 0xFF}, {0, 0, 0x02, 0x01}, &block),
              STATUS_NOERROR);
    EXPECT_NE(all, block);
    ASSERT_EQ(Request(0x100, 1), STATUS_NOERROR);
    SleepMs(100);
    EXPECT_EQ(DrainIds(this), std::set<uint32_t>{0x7E8});

    EXPECT_EQ(api->StopMsgFilter(channel, block), STATUS_NOERROR);
    // A filter id is good for one stop; the repeat must be refused and must not remove the filter
    // that is left.
    EXPECT_EQ(api->StopMsgFilter(channel, block), ERR_INVALID_FILTER_ID);
    SleepMs(100);
    // No request was sent since the last drain, so the reply's id must be absent and the
    // broadcast's id alone shows up.
    EXPECT_EQ(DrainIds(this), std::set<uint32_t>{0x201});

    EXPECT_EQ(api->Ioctl(channel, CLEAR_MSG_FILTERS, nullptr, nullptr), STATUS_NOERROR);
    ASSERT_EQ(Request(0x100, 1), STATUS_NOERROR);
    SleepMs(100);
    EXPECT_TRUE(DrainIds(this).empty());
    // Clearing the filters also ends their ids, so this one, which was never stopped by hand, is
    // refused too.
    EXPECT_EQ(api->StopMsgFilter(channel, all), ERR_INVALID_FILTER_ID);
}

TEST_F(VecuTest, FilterRecordsAreCheckedAndLimitedToTen) {
    OpenChannel();
    struct Case {
        const char *what;
        unsigned long type, maskProtocol, patternProtocol, maskSize, patternSize;
        long expected;
    };
    // The first three rows succeed and keep three of the ten places; the refused rows must take
    // none. Sizes from 4 to 12 pass while 0 and 13 do not, 12 being four id bytes plus eight data
    // bytes. The "huge" row would slip through a check whose arithmetic overflows.
    const Case cases[] = {
        {"pass", PASS_FILTER, CAN, CAN, 4, 4, STATUS_NOERROR},
        {"block", BLOCK_FILTER, CAN, CAN, 4, 4, STATUS_NOERROR},
        {"twelve bytes", PASS_FILTER, CAN, CAN, 12, 12, STATUS_NOERROR},
        {"flow control on CAN", FLOW_CONTROL_FILTER, CAN, CAN, 4, 4, ERR_FAILED},
        {"type 9", 9, CAN, CAN, 4, 4, ERR_FAILED},
        {"ISO 15765 mask", PASS_FILTER, 6, CAN, 4, 4, ERR_MSG_PROTOCOL_ID},
        {"ISO 15765 pattern", PASS_FILTER, CAN, 6, 4, 4, ERR_MSG_PROTOCOL_ID},
        {"sizes differ", PASS_FILTER, CAN, CAN, 4, 3, ERR_INVALID_MSG},
        {"empty", PASS_FILTER, CAN, CAN, 0, 0, ERR_INVALID_MSG},
        {"thirteen bytes", PASS_FILTER, CAN, CAN, 13, 13, ERR_INVALID_MSG},
        {"huge", PASS_FILTER, CAN, CAN, 0xFFFFFFFFUL, 0xFFFFFFFFUL, ERR_INVALID_MSG},
    };
    PASSTHRU_MSG mask = CanRecord(0x7FF, {});
    PASSTHRU_MSG pattern = CanRecord(0x7E8, {});
    unsigned long id = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        mask.ProtocolID = c.maskProtocol;
        mask.DataSize = c.maskSize;
        pattern.ProtocolID = c.patternProtocol;
        pattern.DataSize = c.patternSize;
        EXPECT_EQ(api->StartMsgFilter(channel, c.type, &mask, &pattern, nullptr, &id), c.expected);
    }
    // The loop leaves both records with the sizes of its last row, which is refused, so they have
    // to be made valid again before the limit can be tested.
    mask.ProtocolID = pattern.ProtocolID = CAN;
    mask.DataSize = pattern.DataSize = 4;
    // Starts at 3 for the three filters the table has already set: 3 + 7 = 10, and the next one is
    // refused. A further accepted row in the table needs a higher start here.
    for (int i = 3; i < 10; ++i) {
        EXPECT_EQ(api->StartMsgFilter(channel, PASS_FILTER, &mask, &pattern, nullptr, &id),
                  STATUS_NOERROR);
    }
    EXPECT_EQ(api->StartMsgFilter(channel, PASS_FILTER, &mask, &pattern, nullptr, &id),
              ERR_EXCEEDED_LIMIT);
    // Clearing has to give the places back, not just switch the filters off; the StartMsgFilter
    // after it would still hit the limit otherwise.
    EXPECT_EQ(api->Ioctl(channel, CLEAR_MSG_FILTERS, nullptr, nullptr), STATUS_NOERROR);
    EXPECT_EQ(api->StartMsgFilter(channel, PASS_FILTER, &mask, &pattern, nullptr, &id),
              STATUS_NOERROR);
}

TEST_F(VecuTest, TheEcuAnswersReadRequestsOnItsOwnIdentifierOnly) {
    NewRun(kEcu);
    OpenChannel();
    // Passing all ids makes an empty read mean that the ECU kept silent, not that a filter hid an
    // answer from an unexpected id.
    ASSERT_EQ(AddFilter(PASS_FILTER, {0, 0, 0, 0}, {0, 0, 0, 0}), STATUS_NOERROR);
    struct Case {
        uint32_t id, address;
        int size;
        std::vector<uint8_t> reply; // empty: none
    };
    // The first reply byte is the number of bytes that follow, and zeros fill the frame up to
    // eight. A good read answers 0x63, the request's service 0x23 plus 0x40, then the data: two
    // bytes from 0x102 give 03 63 12 34. The undefined address 0x101 gets the negative response 7F
    // 23 31. Requests on 0x7DF and 0x7E1 get no reply, though the address exists.
    const Case cases[] = {
        {0x7E0, 0x100, 1, {0x02, 0x63, 0x5A, 0, 0, 0, 0, 0}},
        {0x7E0, 0x102, 2, {0x03, 0x63, 0x12, 0x34, 0, 0, 0, 0}},
        {0x7E0, 0x101, 1, {0x03, 0x7F, 0x23, 0x31, 0, 0, 0, 0}},
        {0x7DF, 0x100, 1, {}},
        {0x7E1, 0x100, 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id << " " << c.address);
        ASSERT_EQ(Request(c.address, c.size, c.id), STATUS_NOERROR);
        PASSTHRU_MSG msg;
        unsigned long count = 1;
        long status = Read(&msg, &count, 300);
        // An empty vector stands for silence, and the read must then run out with nothing. The
        // record checks below would look at an unfilled msg, hence the continue.
        if (c.reply.empty()) {
            EXPECT_EQ(status, ERR_BUFFER_EMPTY);
            continue;
        }
        ASSERT_EQ(status, STATUS_NOERROR);
        EXPECT_EQ(msg.ProtocolID, CAN);
        EXPECT_EQ(msg.RxStatus, 0u);
        // Four id bytes plus the full eight data bytes, even when the reply itself is shorter.
        EXPECT_EQ(msg.DataSize, 12u);
        EXPECT_EQ(RecordId(msg), 0x7E8u);
        EXPECT_EQ(RecordPayload(msg), c.reply);
    }
}

// Takes two replies about 100 ms apart and compares their stamps, which proves the unit: the
// difference should be near 100000. Milliseconds would give about 100 and fail the lower limit,
// nanoseconds about 100000000 and fail the upper one.
TEST_F(VecuTest, TimestampsCountMicroseconds) {
    NewRun(kEcu);
    OpenChannel();
    ASSERT_EQ(PassOnly(0x7E8), STATUS_NOERROR);
    PASSTHRU_MSG first, second;
    unsigned long count = 1;
    ASSERT_EQ(Request(0x100, 1), STATUS_NOERROR);
    ASSERT_EQ(Read(&first, &count, 1000), STATUS_NOERROR);
    SleepMs(100);
    ASSERT_EQ(Request(0x100, 1), STATUS_NOERROR);
    ASSERT_EQ(Read(&second, &count, 1000), STATUS_NOERROR);
    // Allows 5 ms less than the pause, since the two replies need not have the same delay. The
    // upper limit is wide so that a busy machine does not fail the test.
    EXPECT_GE(second.Timestamp - first.Timestamp, 95000u);
    EXPECT_LT(second.Timestamp - first.Timestamp, 5000000u);
}

TEST_F(VecuTest, WriteSendsValidCanRecordsAndCountsThem) {
    NewRun(kEcu);
    OpenChannel();
    ASSERT_EQ(PassOnly(0x7E8), STATUS_NOERROR);
    struct Case {
        const char *what;
        unsigned long protocol, size;
        long expected;
        unsigned long sent;
    };
    // A record needs its four id bytes and may carry up to eight data bytes, so sizes 4 and 12 are
    // the accepted ends of the range. The protocol is tried with a valid size, so that the size
    // cannot be the reason for the refusal.
    const Case cases[] = {
        {"identifier only", CAN, 4, STATUS_NOERROR, 1},
        {"eight data bytes", CAN, 12, STATUS_NOERROR, 1},
        {"three bytes", CAN, 3, ERR_INVALID_MSG, 0},
        {"thirteen bytes", CAN, 13, ERR_INVALID_MSG, 0},
        {"huge", CAN, 0xFFFFFFFFUL, ERR_INVALID_MSG, 0},
        {"ISO 15765", 6, 12, ERR_MSG_PROTOCOL_ID, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The ECU does not answer id 0x123, so these writes leave no replies in the queue that
        // would get in the way of the batch below.
        PASSTHRU_MSG msg = CanRecord(0x123, {1, 2, 3, 4, 5, 6, 7, 8});
        msg.ProtocolID = c.protocol;
        msg.DataSize = c.size;
        unsigned long count = 1;
        EXPECT_EQ(api->WriteMsgs(channel, &msg, &count, 100), c.expected);
        // The count goes in as the number offered and comes back as the number sent, which is 0
        // after a refusal.
        EXPECT_EQ(count, c.sent);
    }

    // A bad record ends the batch; the ones before it go out.
    std::vector<PASSTHRU_MSG> batch = {ReadRequest(0x100, 1), ReadRequest(0x102, 2),
                                       ReadRequest(0x100, 1)};
    // Two bytes cannot hold an id, which makes the third record invalid while the first two stay
    // good requests.
    batch[2].DataSize = 2;
    unsigned long count = 3;
    EXPECT_EQ(api->WriteMsgs(channel, batch.data(), &count, 100), ERR_INVALID_MSG);
    EXPECT_EQ(count, 2u);
    PASSTHRU_MSG replies[2];
    count = 2;
    // Both replies arriving proves that the two counted records really went out, and their
    // contents show that the answers keep the order of the requests.
    ASSERT_EQ(Read(replies, &count, 1000), STATUS_NOERROR);
    EXPECT_EQ(RecordPayload(replies[0]), (std::vector<uint8_t>{0x02, 0x63, 0x5A, 0, 0, 0, 0, 0}));
    EXPECT_EQ(RecordPayload(replies[1]),
              (std::vector<uint8_t>{0x03, 0x63, 0x12, 0x34, 0, 0, 0, 0}));

    // One record more than a single call takes: 64 are sent, the count says so, and the status
    // tells the caller that the rest was left over.
    std::vector<PASSTHRU_MSG> many(65, CanRecord(0x123, {}));
    count = many.size();
    EXPECT_EQ(api->WriteMsgs(channel, many.data(), &count, 100), ERR_BUFFER_FULL);
    EXPECT_EQ(count, 64u);
    // Writing nothing is a success and not an invalid call, even right after a full batch.
    count = 0;
    EXPECT_EQ(api->WriteMsgs(channel, many.data(), &count, 100), STATUS_NOERROR);
    EXPECT_EQ(count, 0u);
}

// Covers the four outcomes of a waiting read: some but not all records, all of them, none, and
// none asked for. The status and the count have to be read together, since ERR_TIMEOUT still
// delivers what came.
TEST_F(VecuTest, ConformingReadsWaitForEveryMessageAskedFor) {
    NewRun(kEcu);
    OpenChannel();
    ASSERT_EQ(PassOnly(0x7E8), STATUS_NOERROR);
    PASSTHRU_MSG msgs[2];

    ASSERT_EQ(Request(0x100, 1), STATUS_NOERROR);
    unsigned long count = 2;
    int64_t start = MonotonicMicroseconds();
    // One reply comes for two records asked, so the read waits its full 300 ms and reports
    // ERR_TIMEOUT with a count of 1.
    EXPECT_EQ(Read(msgs, &count, 300), ERR_TIMEOUT);
    double elapsed = MillisecondsSince(start);
    EXPECT_EQ(count, 1u);
    // The 5 ms below the timeout allow for clock granularity. The upper limits in these tests are
    // far wider, as a loaded machine can make a read late but not early.
    EXPECT_GE(elapsed, 295);
    EXPECT_LT(elapsed, 3000);

    ASSERT_EQ(Request(0x100, 1), STATUS_NOERROR);
    count = 1;
    start = MonotonicMicroseconds();
    // With the count met, the read must return at once and not use up its 3000 ms.
    EXPECT_EQ(Read(msgs, &count, 3000), STATUS_NOERROR);
    EXPECT_LT(MillisecondsSince(start), 1500);

    count = 1;
    start = MonotonicMicroseconds();
    // The same wait as above, but with no record at all the status is ERR_BUFFER_EMPTY and not
    // ERR_TIMEOUT.
    EXPECT_EQ(Read(msgs, &count, 200), ERR_BUFFER_EMPTY);
    EXPECT_GE(MillisecondsSince(start), 195);
    EXPECT_EQ(count, 0u);

    count = 0;
    EXPECT_EQ(Read(msgs, &count, 3000), STATUS_NOERROR);
    EXPECT_EQ(count, 0u);
}

TEST_F(VecuTest, ReturnEarlyReadsStopAtTheFirstMessage) {
    // "early on" changes the rule of the test above: the first record ends the wait, whatever
    // number was asked for.
    NewRun("mem 100 1 const 0x5A\nearly on\n");
    OpenChannel();
    ASSERT_EQ(PassOnly(0x7E8), STATUS_NOERROR);
    PASSTHRU_MSG msgs[2];
    ASSERT_EQ(Request(0x100, 1), STATUS_NOERROR);
    unsigned long count = 2;
    int64_t start = MonotonicMicroseconds();
    // Two are asked for and one comes, which a conforming read would report as ERR_TIMEOUT after
    // 3000 ms. Here it is a success, so callers must look at the count.
    EXPECT_EQ(Read(msgs, &count, 3000), STATUS_NOERROR);
    EXPECT_LT(MillisecondsSince(start), 1500);
    EXPECT_EQ(count, 1u);

    count = 2;
    start = MonotonicMicroseconds();
    EXPECT_EQ(Read(msgs, &count, 200), ERR_BUFFER_EMPTY);
    // Returning early needs a message to return with; an empty queue still costs the whole
    // timeout.
    EXPECT_GE(MillisecondsSince(start), 195);
}

// A driver's transmit echo: each frame written comes back first, marked
// TX_MSG_TYPE, past the filters; the reply follows. A conforming read for two
// records then returns as soon as the reply is there.
TEST_F(VecuTest, TransmitEchoHandsBackEachFrameWrittenBeforeTheReply) {
    NewRun("mem 100 1 const 0x5A\nlatency 1\necho on\n");
    OpenChannel();
    // The request's own id is not 0x7E8, so its echo in the read below can have come in only by
    // going round this filter.
    ASSERT_EQ(PassOnly(0x7E8), STATUS_NOERROR);
    PASSTHRU_MSG msgs[2];
    ASSERT_EQ(Request(0x100, 1), STATUS_NOERROR);
    unsigned long count = 2;
    int64_t start = MonotonicMicroseconds();
    EXPECT_EQ(Read(msgs, &count, 3000), STATUS_NOERROR);
    EXPECT_LT(MillisecondsSince(start), 1500);
    ASSERT_EQ(count, 2u);
    PASSTHRU_MSG request = ReadRequest(0x100, 1);
    EXPECT_EQ(msgs[0].RxStatus, TX_MSG_TYPE);
    EXPECT_EQ(msgs[0].ProtocolID, (unsigned long)CAN);
    // Compares the four id bytes and the eight data bytes. The record's other fields, such as the
    // timestamp, differ from a fresh request by nature.
    EXPECT_EQ(0, memcmp(msgs[0].Data, request.Data, 12)) << "a copy of the request";
    EXPECT_EQ(msgs[1].RxStatus, 0ul);
    // Data[3] is the low byte of the id. The frame's payload starts at Data[4] with the length, so
    // the service is in Data[5] and the first memory byte in Data[6]; the tests below index the
    // same way.
    EXPECT_EQ(msgs[1].Data[3], 0xE8);
    EXPECT_EQ(msgs[1].Data[5], 0x63);
    EXPECT_EQ(msgs[1].Data[6], 0x5A);

    // A frame that no one answers still comes back, alone.
    ASSERT_EQ(Request(0x100, 1, 0x123), STATUS_NOERROR);
    count = 2;
    // The echo fills one of the two places asked for, so a conforming read waits for the second
    // until its time is up.
    EXPECT_EQ(Read(msgs, &count, 200), ERR_TIMEOUT);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(msgs[0].RxStatus, TX_MSG_TYPE);
    EXPECT_EQ(msgs[0].Data[2], 0x01);
    EXPECT_EQ(msgs[0].Data[3], 0x23);
}

TEST_F(VecuTest, WaitingReadsSleepInsteadOfSpinning) {
    // The filtered-out broadcast wakes the read up now and then.
    NewRun("broadcast 201 20 01\n");
    OpenChannel();
    ASSERT_EQ(PassOnly(0x7E8), STATUS_NOERROR);
    PASSTHRU_MSG msg;
    unsigned long count = 1;
    // std::clock counts processor time and the monotonic clock counts elapsed time. A read that
    // polled in a loop would use close to 500 ms of both; the limit of 150 ms leaves room for the
    // broadcasts and for other work in the process.
    std::clock_t cpu = std::clock();
    int64_t start = MonotonicMicroseconds();
    EXPECT_EQ(Read(&msg, &count, 500), ERR_BUFFER_EMPTY);
    double cpuMs = static_cast<double>(std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC;
    EXPECT_GE(MillisecondsSince(start), 495);
    EXPECT_LT(cpuMs, 150);
}

TEST_F(VecuTest, LatencyDelaysTheReply) {
    NewRun("mem 100 1 const 0x5A\nlatency 400\n");
    OpenChannel();
    ASSERT_EQ(PassOnly(0x7E8), STATUS_NOERROR);
    PASSTHRU_MSG msg;
    unsigned long count = 1;
    // Taken before the request is written, so that the whole latency lies inside the measured
    // time.
    int64_t start = MonotonicMicroseconds();
    ASSERT_EQ(Request(0x100, 1), STATUS_NOERROR);
    // A read with no wait straight after the request must find nothing, which shows that the reply
    // is really held back and not just stamped late.
    EXPECT_EQ(Read(&msg, &count, 0), ERR_BUFFER_EMPTY);
    count = 1;
    EXPECT_EQ(Read(&msg, &count, 3000), STATUS_NOERROR);
    double elapsed = MillisecondsSince(start);
    EXPECT_GE(elapsed, 395);
    EXPECT_LT(elapsed, 2500);
}

TEST_F(VecuTest, LateRepliesLandInALaterExchange) {
    NewRun("mem 100 1 const 0x5A\nmem 102 1 const 0x77\nlate 100 300\n");
    OpenChannel();
    ASSERT_EQ(PassOnly(0x7E8), STATUS_NOERROR);
    PASSTHRU_MSG msg;
    unsigned long count = 1;
    ASSERT_EQ(Request(0x100, 1), STATUS_NOERROR);
    // Gives up after 100 ms, well before the 300 ms lateness is over, as a caller with a short
    // timeout would.
    EXPECT_EQ(Read(&msg, &count, 100), ERR_BUFFER_EMPTY);
    // Together with the read above this makes about 400 ms since the request, so the late reply is
    // queued before the next request goes out.
    SleepMs(300);
    ASSERT_EQ(Request(0x102, 1), STATUS_NOERROR);
    count = 1;
    ASSERT_EQ(Read(&msg, &count, 1000), STATUS_NOERROR);
    // The first record after the request for 0x102 still carries the value of 0x100. A reply does
    // not name its address, so a caller that paired them by order alone would take 0x5A for the
    // wrong cell.
    EXPECT_EQ(msg.Data[6], 0x5A);
    count = 1;
    ASSERT_EQ(Read(&msg, &count, 1000), STATUS_NOERROR);
    EXPECT_EQ(msg.Data[6], 0x77);
}

// With "read", the lateness counts from the next read's start: a request
// left alone for longer than the delay still has no reply until a read has
// begun, and then the reply misses that read (its timeout is shorter) and
// arrives for the one after.
TEST_F(VecuTest, ALateReplyFromTheNextReadMissesThatReadHoweverLateItBegins) {
    NewRun("mem 100 1 const 0x5A\nlatency 1\nlate 100 150 read\n");
    OpenChannel();
    ASSERT_EQ(PassOnly(0x7E8), STATUS_NOERROR);
    PASSTHRU_MSG msg;
    unsigned long count = 1;
    ASSERT_EQ(Request(0x100, 1), STATUS_NOERROR);
    // Twice the 150 ms delay. If the lateness counted from the request, the reply would already be
    // waiting and the next read would not be empty.
    SleepMs(300);
    // This read starts the 150 ms but waits only 100 ms, so the reply falls due about 50 ms into
    // the read that follows.
    EXPECT_EQ(Read(&msg, &count, 100), ERR_BUFFER_EMPTY);
    count = 1;
    ASSERT_EQ(Read(&msg, &count, 1000), STATUS_NOERROR);
    EXPECT_EQ(msg.Data[6], 0x5A);
}

// The read faults and the ECU's silences, over request and read pairs: each
// pair's read (50 ms) and the read of 0 ms after it, which finds what the
// first left in the queue. The faults count both reads.
TEST_F(VecuTest, ReadFaultsAndSilencesComeAsTheScenarioSays) {
    const long kEmpty = ERR_BUFFER_EMPTY;
    // The first two fields are for the 50 ms read after the request, the other two for the read of
    // 0 ms that follows it.
    struct Pair {
        long status;
        unsigned long count;
        long afterStatus;
        unsigned long afterCount;
    };
    struct Case {
        const char *scenario;
        std::vector<Pair> pairs;
    };
    // Pair n makes reads 2n - 1 and 2n. With "readfail 2" reads 2 and 4 fail, the second of each
    // pair. With "readfail 3" reads 3 and 6 fail, which are the first of pair 2 and the second of
    // pair 3. "drop 2" counts requests instead, so pair 2 gets no reply at all. The 08 at the end
    // of a line replaces ERR_FAILED by ERR_DEVICE_NOT_CONNECTED.
    const Case cases[] = {
        {"readfail 2", {{STATUS_NOERROR, 1, ERR_FAILED, 0}, {STATUS_NOERROR, 1, ERR_FAILED, 0}}},
        // Read 3 fails before it takes anything: its reply waits for read 4.
        {"readfail 3",
         {{STATUS_NOERROR, 1, kEmpty, 0},
          {ERR_FAILED, 0, STATUS_NOERROR, 1},
          {STATUS_NOERROR, 1, ERR_FAILED, 0}}},
        // With records, the failed read has taken the reply.
        {"readfail 3 08 records",
         {{STATUS_NOERROR, 1, kEmpty, 0}, {ERR_DEVICE_NOT_CONNECTED, 1, kEmpty, 0}}},
        {"overflow 3", {{STATUS_NOERROR, 1, kEmpty, 0}, {ERR_BUFFER_OVERFLOW, 1, kEmpty, 0}}},
        {"drop 2",
         {{STATUS_NOERROR, 1, kEmpty, 0}, {kEmpty, 0, kEmpty, 0}, {STATUS_NOERROR, 1, kEmpty, 0}}},
        {"silent 0 60000", {{kEmpty, 0, kEmpty, 0}, {kEmpty, 0, kEmpty, 0}}},
        {"readoutage 0 60000 08", {{ERR_DEVICE_NOT_CONNECTED, 0, ERR_DEVICE_NOT_CONNECTED, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        NewRun((std::string("mem 100 1 const 0x5A\nlatency 0\n") + c.scenario).c_str());
        OpenChannel();
        ASSERT_EQ(PassOnly(0x7E8), STATUS_NOERROR);
        // Numbers the pairs from 1 in the trace, to match the way the reads are counted above.
        int index = 0;
        for (const Pair &pair : c.pairs) {
            SCOPED_TRACE("pair " + std::to_string(++index));
            ASSERT_EQ(Request(0x100, 1), STATUS_NOERROR);
            // The reply has to be in the queue before the read begins. Otherwise a read that fails
            // "with records" might have none to take, and the count of 1 would not come about.
            SleepMs(5);
            PASSTHRU_MSG msgs[2];
            unsigned long count = 1;
            EXPECT_EQ(Read(msgs, &count, 50), pair.status);
            EXPECT_EQ(count, pair.count);
            // Goes by the count and not by the status, because some failing reads hand over a
            // record as well, and its contents must be right too.
            if (count == 1) {
                EXPECT_EQ(msgs[0].Data[6], 0x5A);
            }
            count = 1;
            EXPECT_EQ(Read(msgs, &count, 0), pair.afterStatus);
            EXPECT_EQ(count, pair.afterCount);
        }
    }
}

// The faults of a slow or gone ECU and driver: a reply held for the next
// request (it arrives just after that request is written, before its own
// reply), a response pending before the reply, and writes that fail while
// reads come back empty.
TEST_F(VecuTest, LateForTheNextRequestPendingAndFailingWritesComeAsTheScenarioSays) {
    PASSTHRU_MSG msgs[2];
    unsigned long count = 1;
    // The reply to 0x100 is held until the next write and then comes 2 ms later, while the reply
    // to 0x102 needs its usual 20 ms. The late one therefore arrives first, and the read for two
    // records finds 0x5A ahead of 0x77.
    NewRun("mem 100 1 const 0x5A\nmem 102 1 const 0x77\nlatency 20\nlate 100 2 write\n");
    OpenChannel();
    ASSERT_EQ(PassOnly(0x7E8), STATUS_NOERROR);
    ASSERT_EQ(Request(0x100, 1), STATUS_NOERROR);
    EXPECT_EQ(Read(msgs, &count, 100), ERR_BUFFER_EMPTY);
    ASSERT_EQ(Request(0x102, 1), STATUS_NOERROR);
    // The read above left 0 in the count, and both replies are wanted from one call here.
    count = 2;
    ASSERT_EQ(Read(msgs, &count, 1000), STATUS_NOERROR);
    EXPECT_EQ(msgs[0].Data[6], 0x5A);
    EXPECT_EQ(msgs[1].Data[6], 0x77);

    // The ECU answers at once that the response is pending and sends the real reply after 300 ms,
    // so a single request brings two frames.
    NewRun("mem 100 1 const 0x5A\nlatency 0\npending 100 300\n");
    OpenChannel();
    ASSERT_EQ(PassOnly(0x7E8), STATUS_NOERROR);
    ASSERT_EQ(Request(0x100, 1), STATUS_NOERROR);
    count = 1;
    ASSERT_EQ(Read(msgs, &count, 100), STATUS_NOERROR);
    // The payload is 03 7F 23 78: three bytes follow, a negative response to service 0x23, with
    // the UDS code for response pending. Comparing as int makes a failure print numbers and not
    // characters.
    EXPECT_EQ(std::vector<int>({0x03, 0x7F, 0x23, 0x78}),
              std::vector<int>(msgs[0].Data + 4, msgs[0].Data + 8));
    count = 1;
    EXPECT_EQ(Read(msgs, &count, 100), ERR_BUFFER_EMPTY) << "the reply before 300 ms";
    count = 1;
    ASSERT_EQ(Read(msgs, &count, 2000), STATUS_NOERROR);
    EXPECT_EQ(msgs[0].Data[5], 0x63);
    EXPECT_EQ(msgs[0].Data[6], 0x5A);

    // The outage starts at 0 and lasts far longer than this test, so the very first request meets
    // it.
    NewRun("mem 100 1 const 0x5A\nlatency 0\nwriteoutage 0 60000\n");
    OpenChannel();
    ASSERT_EQ(PassOnly(0x7E8), STATUS_NOERROR);
    EXPECT_EQ(Request(0x100, 1), ERR_FAILED);
    count = 1;
    // The fault is confined to writes: the read does not fail, it just finds nothing, as the
    // request did not reach the ECU.
    EXPECT_EQ(Read(msgs, &count, 20), ERR_BUFFER_EMPTY);
    EXPECT_EQ(count, 0u);
}

// A driver that ignores the filters hands back every frame on the bus.
TEST_F(VecuTest, IgnoredFiltersLetEveryFrameIn) {
    // Neither broadcast has the id the filter asks for. The second needs more than 11 bits and
    // ends in 07E8, so the check also shows that the id comes back whole and not cut to its low
    // part.
    NewRun("broadcast 100 5\nbroadcast 18DA07E8 5\nnofilter\n");
    OpenChannel();
    ASSERT_EQ(PassOnly(0x7E8), STATUS_NOERROR);
    SleepMs(30);
    std::set<uint32_t> ids = DrainIds(this);
    EXPECT_EQ(ids, (std::set<uint32_t>{0x100, 0x18DA07E8}));
}

TEST_F(VecuTest, DoubledRepliesLeaveASecondCopy) {
    // One request brings two equal replies, so the read below gets its two records without a
    // timeout. A caller that reads one record per request would find the copy in its next
    // exchange.
    NewRun("mem 100 1 const 0x5A\ndouble 100\n");
    OpenChannel();
    ASSERT_EQ(PassOnly(0x7E8), STATUS_NOERROR);
    PASSTHRU_MSG msgs[2];
    unsigned long count = 2;
    ASSERT_EQ(Request(0x100, 1), STATUS_NOERROR);
    ASSERT_EQ(Read(msgs, &count, 1000), STATUS_NOERROR);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(RecordPayload(msgs[0]), RecordPayload(msgs[1]));
    EXPECT_EQ(msgs[1].Data[6], 0x5A);
}

// Scenario faults over a sequence of calls.
TEST_F(VecuTest, CableConnectAndFilterFaultsComeAsTheScenarioSays) {
    // The calls a step can make. The steps of a case share the fixture's device and channel, so an
    // Open or Connect that succeeds sets the id used by the steps after it.
    enum Action { kOpen, kClose, kConnect, kDisconnect, kFilter, kWrite, kRead, kIoctl, kVersion };
    struct Step {
        Action action;
        long expected;
    };
    struct Case {
        const char *scenario;
        std::vector<Step> steps;
    };
    const long kNotConnected = ERR_DEVICE_NOT_CONNECTED;
    // The fault counts run over the whole scenario and do not start again with Open: "connectfail
    // 2" fails once before and once after the device is reopened. "pull 2" lets two writes and
    // their reads through and fails from the third write on; after that even Close, Open and
    // Connect report the device gone. "pull 0" does so at the first write. A second value such as
    // 08 or 1A is the status to return, in hex.
    const Case cases[] = {
        {"absent 2",
         {{kOpen, kNotConnected}, {kOpen, kNotConnected}, {kOpen, 0}, {kClose, 0}, {kOpen, 0}}},
        {"absent always", {{kOpen, kNotConnected}, {kOpen, kNotConnected}, {kOpen, kNotConnected}}},
        {"connectfail 2",
         {{kOpen, 0},
          {kConnect, ERR_FAILED},
          {kClose, 0},
          {kOpen, 0},
          {kConnect, ERR_FAILED},
          {kConnect, 0},
          {kDisconnect, 0},
          {kConnect, 0}}},
        {"connectfail 1 08", {{kOpen, 0}, {kConnect, kNotConnected}, {kConnect, 0}}},
        {"filterfail 1", {{kOpen, 0}, {kConnect, 0}, {kFilter, ERR_FAILED}, {kFilter, 0}}},
        {"filterfail always 1A",
         {{kOpen, 0}, {kConnect, 0}, {kFilter, 0x1A}, {kFilter, 0x1A}, {kFilter, 0x1A}}},
        {"mem 100 1 const 1\npull 2",
         {{kOpen, 0},
          {kConnect, 0},
          {kFilter, 0},
          {kWrite, 0},
          {kRead, 0},
          {kWrite, 0},
          {kRead, 0},
          {kWrite, kNotConnected},
          {kRead, kNotConnected},
          {kWrite, kNotConnected},
          {kFilter, kNotConnected},
          {kIoctl, kNotConnected},
          {kVersion, kNotConnected},
          {kDisconnect, kNotConnected},
          {kClose, kNotConnected},
          {kOpen, kNotConnected},
          {kConnect, kNotConnected}}},
        {"pull 0", {{kOpen, 0}, {kConnect, 0}, {kWrite, kNotConnected}, {kOpen, kNotConnected}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        // One new run per case, outside the loop over the steps: starting one for each step would
        // reset the fault counts the sequence is about.
        NewRun(c.scenario);
        int index = 0;
        for (const Step &step : c.steps) {
            SCOPED_TRACE(testing::Message() << "step " << index++);
            PASSTHRU_MSG msg;
            unsigned long count = 1;
            char text[80];
            // A value that no step expects, so an action without a branch below would fail its
            // check and not pass by chance.
            long status = -1;
            switch (step.action) {
            case kOpen:
                status = api->Open(nullptr, &device);
                break;
            case kClose:
                status = api->Close(device);
                break;
            case kConnect:
                status = api->Connect(device, CAN, 0, 500000, &channel);
                break;
            case kDisconnect:
                status = api->Disconnect(channel);
                break;
            case kFilter:
                status = PassOnly(0x7E8);
                break;
            case kWrite:
                status = Request(0x100, 1);
                break;
            case kRead:
                status = Read(&msg, &count, 500);
                break;
            case kIoctl:
                status = api->Ioctl(channel, CLEAR_RX_BUFFER, nullptr, nullptr);
                break;
            case kVersion:
                status = api->ReadVersion(device, text, text, text);
                break;
            }
            EXPECT_EQ(status, step.expected);
        }
    }
}

TEST_F(VecuTest, NonsenseCountsAreReportedButRecordsStayWithinTheAskedNumber) {
    struct Case {
        const char *line;
        bool read;
        unsigned long reported;
    };
    // The scenario makes one direction report a wrong count: "more" gives 2 where 1 was asked for,
    // "max" the largest 32-bit value. The other direction has to stay correct, which the two
    // conditional checks below verify.
    const Case cases[] = {
        {"badcount read more", true, 2},
        {"badcount read max", true, 0xFFFFFFFFUL},
        {"badcount write more", false, 2},
        {"badcount write max", false, 0xFFFFFFFFUL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // The doubled reply puts a second record in the queue, so a read that really followed the
        // false count would have something to write beyond the one record asked for.
        NewRun((std::string("mem 100 1 const 0x5A\ndouble 100\n") + c.line).c_str());
        OpenChannel();
        ASSERT_EQ(PassOnly(0x7E8), STATUS_NOERROR);
        PASSTHRU_MSG request = ReadRequest(0x100, 1);
        unsigned long count = 1;
        ASSERT_EQ(api->WriteMsgs(channel, &request, &count, 100), STATUS_NOERROR);
        EXPECT_EQ(count, c.read ? 1 : c.reported);
        // Lets both copies arrive before the read, so that the tempting second record is there
        // when it starts.
        SleepMs(30);
        PASSTHRU_MSG msgs[2];
        // The second element is a guard. The read below asks for one record, so these bytes lie
        // just past what the library may write.
        memset(&msgs[1], 0xA5, sizeof(msgs[1]));
        count = 1;
        // The status is success although the count may be false; a caller that trusted it would go
        // through records that were not filled in.
        ASSERT_EQ(Read(msgs, &count, 500), STATUS_NOERROR);
        EXPECT_EQ(count, c.read ? c.reported : 1);
        EXPECT_EQ(msgs[0].Data[6], 0x5A);
        const unsigned char *guard = reinterpret_cast<const unsigned char *>(&msgs[1]);
        size_t touched = 0;
        for (size_t i = 0; i < sizeof(msgs[1]); ++i) {
            // Counts changed bytes over the whole guard, so a partial overwrite shows up as well,
            // and the failure tells its size.
            touched += guard[i] != 0xA5 ? 1 : 0;
        }
        EXPECT_EQ(touched, 0u);
    }
}

TEST_F(VecuTest, OddArgumentsGetAnswersNotCrashes) {
    PASSTHRU_MSG msg = ReadRequest(0x100, 1);
    unsigned long count = 1;
    unsigned long id = 0;
    // These four calls come before this test opens anything, so small plausible ids such as 1 and
    // 2 must be refused just like 0.
    EXPECT_EQ(api->Connect(1, CAN, 0, 500000, &id), ERR_INVALID_DEVICE_ID);
    EXPECT_EQ(api->ReadMsgs(2, &msg, &count, 0), ERR_INVALID_CHANNEL_ID);
    EXPECT_EQ(api->WriteMsgs(2, &msg, &count, 0), ERR_INVALID_CHANNEL_ID);
    EXPECT_EQ(api->Close(0), ERR_INVALID_DEVICE_ID);

    // Asking for more than the receive queue holds: what came in the time.
    NewRun("broadcast 201 1 01\n");
    OpenChannel();
    // A one-byte mask of zero compares nothing and so passes every id.
    ASSERT_EQ(AddFilter(PASS_FILTER, {0}, {0}), STATUS_NOERROR);
    std::vector<PASSTHRU_MSG> many(1000);
    count = many.size();
    int64_t start = MonotonicMicroseconds();
    // With a broadcast each millisecond, about 400 records can come in 400 ms, well short of the
    // 1000 asked for. The read therefore times out but keeps what it has, and the limits of 100
    // and 1000 allow for a slow timer.
    EXPECT_EQ(Read(many.data(), &count, 400), ERR_TIMEOUT);
    EXPECT_GE(MillisecondsSince(start), 395);
    EXPECT_GT(count, 100u);
    EXPECT_LT(count, 1000u);
    // Looks at the last record counted, to show that the count does not run ahead of the records
    // filled in.
    EXPECT_EQ(RecordId(many[count - 1]), 0x201u);
}

TEST_F(VecuTest, WithoutAFileTheDemoEngineRunsAndAnswersQuickly) {
    // No NewRun comes before this, so the library starts without a scenario file and falls back on
    // its built-in engine.
    OpenChannel();
    ASSERT_EQ(PassOnly(0x7E8), STATUS_NOERROR);
    struct Case {
        uint32_t address;
        int size;
        // Limits for the raw value before any scaling, wide because the engine's values need not
        // stand still.
        unsigned low, high;
    };
    const Case cases[] = {
        {0x1A0, 1, 55, 130}, {0x1A2, 2, 3200, 12000}, {0x1A4, 1, 20, 230}, {0x1A6, 2, 400, 2000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        ASSERT_EQ(Request(c.address, c.size), STATUS_NOERROR);
        PASSTHRU_MSG msgs[2];
        // Asks for two records though one will come. Success in under a second shows that the demo
        // ends a read at the first message, where a conforming read would report ERR_TIMEOUT after
        // 2000 ms.
        unsigned long count = 2;
        int64_t start = MonotonicMicroseconds();
        ASSERT_EQ(Read(msgs, &count, 2000), STATUS_NOERROR);
        EXPECT_LT(MillisecondsSince(start), 1000);
        ASSERT_EQ(count, 1u);
        // The length byte counts the service byte and the data: 2 for one byte of memory, 3 for
        // two.
        EXPECT_EQ(msgs[0].Data[4], 1 + c.size);
        EXPECT_EQ(msgs[0].Data[5], 0x63);
        // Two-byte values come high byte first: 0x0C 0x80 gives 12 * 256 + 128 = 3200, the lower
        // limit for 0x1A2.
        unsigned raw = c.size == 2 ? msgs[0].Data[6] * 256u + msgs[0].Data[7] : msgs[0].Data[6];
        EXPECT_GE(raw, c.low);
        EXPECT_LE(raw, c.high);
    }
    // An address between two that exist is refused with the same negative response as in a
    // scenario from a file.
    ASSERT_EQ(Request(0x1A1, 1), STATUS_NOERROR);
    PASSTHRU_MSG msg;
    unsigned long count = 1;
    ASSERT_EQ(Read(&msg, &count, 1000), STATUS_NOERROR);
    EXPECT_EQ(RecordPayload(msg), (std::vector<uint8_t>{0x03, 0x7F, 0x23, 0x31, 0, 0, 0, 0}));

    // Nothing else talks on the demo's bus, even through a filter that passes all.
    ASSERT_EQ(AddFilter(PASS_FILTER, {0}, {0}), STATUS_NOERROR);
    SleepMs(150);
    EXPECT_TRUE(DrainIds(this).empty());
}

TEST_F(VecuTest, ARunLastsUntilTheDirectoryOrTheFileChanges) {
    // "absent 1" fails the first Open of a run, which makes it a marker: an Open that fails again
    // further down means that the counts were reset.
    NewRun("absent 1\n");
    EXPECT_EQ(api->Open(nullptr, &device), ERR_DEVICE_NOT_CONNECTED);
    ASSERT_EQ(api->Open(nullptr, &device), STATUS_NOERROR);
    ASSERT_EQ(api->Close(device), STATUS_NOERROR);
    // Closing and reopening does not begin a new run, so the one failure is not repeated.
    ASSERT_EQ(api->Open(nullptr, &device), STATUS_NOERROR);
    ASSERT_EQ(api->Close(device), STATUS_NOERROR);

    // Rewrites the scenario within the same run. The changed text is enough to start the counts
    // again, with no reload of the library.
    WriteScenario("absent 1\nlatency 2\n");
    EXPECT_EQ(api->Open(nullptr, &device), ERR_DEVICE_NOT_CONNECTED);
    ASSERT_EQ(api->Open(nullptr, &device), STATUS_NOERROR);
    ASSERT_EQ(api->Close(device), STATUS_NOERROR);

    // The text is the same as before, so here it is the new run itself, not a change of content,
    // that brings the failure back.
    NewRun("absent 1\nlatency 2\n");
    EXPECT_EQ(api->Open(nullptr, &device), ERR_DEVICE_NOT_CONNECTED);
}

} // namespace
