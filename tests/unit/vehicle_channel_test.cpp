// Opening, filtering and closing the CAN channel, against the fake library.
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_passthru.h"
#include "passthru/vehicle_channel.h"

namespace {

const char kOpenWaiting[] =
    "Error: Can't open OP2.0 cable - waiting for cable to be connected...\n";
const char kConnectWaiting[] = "Error: Can't connect - waiting for cable to be connected\n";
const char kFilterFailed[] = "Error: Can't set filter\n";

class ChannelTest : public testing::Test {
  protected:
    // The fake keeps its script and recorded calls in the global gFake, so it is reset before and
    // after each test to keep one test's statuses and calls out of the next.
    void SetUp() override {
        ResetFake();
        api_ = FakeApi();
    }
    void TearDown() override {
        ResetFake();
    }

    PassThruApi api_;
};

// nullPointers holds one flag for each recorded pointer argument, true when it was null. The
// clearing ioctls take neither input nor output, so both must be null.
void ExpectNullInOut(const FakeCall &call) {
    EXPECT_EQ((std::vector<bool>{true, true}), call.nullPointers) << call.name;
}

// Counts of attempts that fail before the one that succeeds; zero means the first attempt works.
struct OpenCase {
    int openFailures;
    int connectFailures;
};

void PrintTo(const OpenCase &c, std::ostream *os) {
    *os << c.openFailures << " failed opens, " << c.connectFailures << " failed connects";
}

class OpenVehicleChannelTest : public ChannelTest, public testing::WithParamInterface<OpenCase> {};

TEST_P(OpenVehicleChannelTest, WaitsForTheCableThenTheConnection) {
    const OpenCase &c = GetParam();
    for (int i = 0; i < c.openFailures; i++) {
        // The two statuses alternate, so a wait that handled just one of them would fail from the
        // second attempt on. The connect loop below starts with the other status, so even a single
        // failure differs between the two phases.
        gFake.script.openStatuses.push_back(i % 2 == 0 ? ERR_DEVICE_NOT_CONNECTED : ERR_FAILED);
    }
    for (int i = 0; i < c.connectFailures; i++) {
        gFake.script.connectStatuses.push_back(i % 2 == 0 ? ERR_FAILED : ERR_DEVICE_NOT_CONNECTED);
    }
    // The two identifiers differ, so passing the device where the channel belongs, or the reverse,
    // shows up in the arguments checked below.
    gFake.script.deviceId = 0x4D2;
    gFake.script.channelId = 0x10E1;

    unsigned long deviceId = 0;
    unsigned long channelId = 0;
    testing::internal::CaptureStdout();
    auto start = std::chrono::steady_clock::now();
    OpenVehicleChannel(&api_, &deviceId, &channelId);
    auto elapsed = std::chrono::steady_clock::now() - start;
    std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(0x4D2ul, deviceId);
    EXPECT_EQ(0x10E1ul, channelId);

    // Failed attempts are recorded too, hence the + 1 for the success. OpenCase{2, 2} expects
    // three opens, three connects and the four setup calls, ten names in all. Since the opens all
    // come first, a failed connect must be retried on the same device without opening it again.
    std::vector<std::string> expectedNames(c.openFailures + 1, "PassThruOpen");
    expectedNames.insert(expectedNames.end(), c.connectFailures + 1, "PassThruConnect");
    expectedNames.insert(expectedNames.end(), {"PassThruIoctl", "PassThruStartMsgFilter",
                                               "PassThruIoctl", "PassThruIoctl"});
    ASSERT_EQ(expectedNames, FakeCallNames());

    for (const FakeCall &open : FakeCallsNamed("PassThruOpen")) {
        // No device name, and somewhere to put the identifier.
        EXPECT_EQ((std::vector<bool>{true, false}), open.nullPointers);
    }
    for (const FakeCall &connect : FakeCallsNamed("PassThruConnect")) {
        // The numeric arguments in call order: device, protocol, flags and bit rate. Failed
        // attempts must pass the same values as the successful one.
        EXPECT_EQ((std::vector<unsigned long>{0x4D2, CAN, 0, 500000}), connect.args);
        EXPECT_EQ(std::vector<bool>{false}, connect.nullPointers);
    }
    std::vector<FakeCall> ioctls = FakeCallsNamed("PassThruIoctl");
    ASSERT_EQ(3u, ioctls.size());
    // Filters are cleared before the new one is set, and the buffers are emptied only afterwards,
    // receive before transmit.
    EXPECT_EQ((std::vector<unsigned long>{0x10E1, CLEAR_MSG_FILTERS}), ioctls[0].args);
    EXPECT_EQ((std::vector<unsigned long>{0x10E1, CLEAR_RX_BUFFER}), ioctls[1].args);
    EXPECT_EQ((std::vector<unsigned long>{0x10E1, CLEAR_TX_BUFFER}), ioctls[2].args);
    for (const FakeCall &ioctl : ioctls) {
        ExpectNullInOut(ioctl);
    }
    EXPECT_EQ(0x10E1ul, FakeCallsNamed("PassThruStartMsgFilter").at(0).args.at(0));

    std::string expected;
    for (int i = 0; i < c.openFailures; i++) {
        expected += kOpenWaiting;
    }
    for (int i = 0; i < c.connectFailures; i++) {
        expected += kConnectWaiting;
    }
    // Each failed attempt prints one line and a success prints nothing, so OpenCase{0, 0} expects
    // no output at all.
    EXPECT_EQ(expected, printed);

    // 500 ms between attempts.
    double seconds = std::chrono::duration<double>(elapsed).count();
    // OpenCase{2, 2} makes four pauses, 2.0 seconds, so the elapsed time must lie from 1.8 up to
    // 32 seconds. The lower bound allows for timer inaccuracy; the wide upper one keeps a busy
    // machine from failing the test.
    double pauses = 0.5 * (c.openFailures + c.connectFailures);
    EXPECT_GE(seconds, 0.9 * pauses);
    EXPECT_LT(seconds, pauses + 30.0);
}

INSTANTIATE_TEST_SUITE_P(Failures, OpenVehicleChannelTest,
                         testing::Values(OpenCase{0, 0}, OpenCase{1, 0}, OpenCase{3, 0},
                                         OpenCase{0, 1}, OpenCase{0, 3}, OpenCase{2, 2}),
                         [](const testing::TestParamInfo<OpenCase> &info) {
                             // Test names must be unique and made of letters and digits, so the
                             // counts are spelled out, as in Open2Connect2.
                             return "Open" + std::to_string(info.param.openFailures) + "Connect" +
                                    std::to_string(info.param.connectFailures);
                         });

TEST_F(ChannelTest, OpenGoesOnWhenTheFilterFails) {
    gFake.script.filterStatus = ERR_FAILED;
    // A second failure is scripted after the filter's: clearing the receive buffer must neither
    // print anything nor stop the transmit buffer from being cleared.
    gFake.script.ioctlStatuses[CLEAR_RX_BUFFER] = ERR_FAILED;
    unsigned long deviceId = 0;
    unsigned long channelId = 0;
    testing::internal::CaptureStdout();
    OpenVehicleChannel(&api_, &deviceId, &channelId);
    EXPECT_EQ(kFilterFailed, testing::internal::GetCapturedStdout());
    EXPECT_EQ(
        (std::vector<std::string>{"PassThruOpen", "PassThruConnect", "PassThruIoctl",
                                  "PassThruStartMsgFilter", "PassThruIoctl", "PassThruIoctl"}),
        FakeCallNames());
    // Index 2 is the ioctl that clears the filters and index 3 sets the new one, so the buffer
    // clears are calls 4 and 5.
    EXPECT_EQ(CLEAR_RX_BUFFER, gFake.calls[4].args.at(1));
    EXPECT_EQ(CLEAR_TX_BUFFER, gFake.calls[5].args.at(1));
}

struct FilterCase {
    const char *label;
    long clearStatus;
    long filterStatus;
    long result;
    const char *printed;
};

void PrintTo(const FilterCase &c, std::ostream *os) {
    *os << c.label;
}

// A failed clear is silent and its status is returned unchanged, while a failed filter prints the
// message and returns -1. BothFail shows that the filter's failure wins: the result is -1, not
// ERR_INVALID_CHANNEL_ID.
const FilterCase kFilterCases[] = {
    {"BothSucceed", STATUS_NOERROR, STATUS_NOERROR, 0, ""},
    {"ClearFails", ERR_FAILED, STATUS_NOERROR, ERR_FAILED, ""},
    {"ClearNotSupported", ERR_NOT_SUPPORTED, STATUS_NOERROR, ERR_NOT_SUPPORTED, ""},
    {"FilterFails", STATUS_NOERROR, ERR_FAILED, -1, "Error: Can't set filter\n"},
    {"BothFail", ERR_INVALID_CHANNEL_ID, ERR_EXCEEDED_LIMIT, -1, "Error: Can't set filter\n"},
};

class SetupReplyFilterTest : public ChannelTest, public testing::WithParamInterface<FilterCase> {};

TEST_P(SetupReplyFilterTest, ClearsTheFiltersThenPassesTheReplyIdentifier) {
    const FilterCase &c = GetParam();
    gFake.script.ioctlStatuses[CLEAR_MSG_FILTERS] = c.clearStatus;
    gFake.script.filterStatus = c.filterStatus;
    testing::internal::CaptureStdout();
    long result = SetupReplyFilter(&api_, 0x99);
    EXPECT_EQ(c.printed, testing::internal::GetCapturedStdout());
    EXPECT_EQ(c.result, result);

    // Both calls are expected in every case, so a failed clear must not keep the filter from being
    // set.
    ASSERT_EQ((std::vector<std::string>{"PassThruIoctl", "PassThruStartMsgFilter"}),
              FakeCallNames());
    const FakeCall &clear = gFake.calls[0];
    EXPECT_EQ((std::vector<unsigned long>{0x99, CLEAR_MSG_FILTERS}), clear.args);
    ExpectNullInOut(clear);

    const FakeCall &filter = gFake.calls[1];
    EXPECT_EQ((std::vector<unsigned long>{0x99, PASS_FILTER}), filter.args);
    // Mask and pattern given, no flow-control record, somewhere to put the FilterID.
    EXPECT_EQ((std::vector<bool>{false, false, true, false}), filter.nullPointers);
    // The loop below indexes records 0 and 1, so the test stops here unless there are exactly two:
    // the mask, then the pattern.
    ASSERT_EQ(2u, filter.records.size());
    // Four identifier bytes, all compared, and the reply identifier 0x7E8.
    const unsigned char mask[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // The identifier is laid out most significant byte first, so 0x7E8 becomes 00 00 07 E8.
    const unsigned char pattern[4] = {0x00, 0x00, 0x07, 0xE8};
    const unsigned char *bytes[2] = {mask, pattern};
    for (size_t i = 0; i < 2; i++) {
        SCOPED_TRACE(i == 0 ? "mask" : "pattern");
        PASSTHRU_MSG expected;
        // The memcmp below covers the whole structure, so every byte not set here must be zero
        // rather than whatever the stack held.
        memset(&expected, 0, sizeof expected);
        expected.ProtocolID = CAN;
        expected.DataSize = 4;
        memcpy(expected.Data, bytes[i], 4);
        // The literal 5 pins the protocol's number itself; comparing with CAN alone would still
        // pass if that constant were changed.
        EXPECT_EQ(5ul, filter.records[i].ProtocolID);
        EXPECT_EQ(4ul, filter.records[i].DataSize);
        EXPECT_EQ(0, memcmp(bytes[i], filter.records[i].Data, 4));
        // Comparing the full record also catches leftovers in fields the checks above do not name,
        // and in data beyond the first four bytes.
        EXPECT_EQ(0, memcmp(&expected, &filter.records[i], sizeof expected)) << "not zero-filled";
    }
}

INSTANTIATE_TEST_SUITE_P(Statuses, SetupReplyFilterTest, testing::ValuesIn(kFilterCases),
                         [](const testing::TestParamInfo<FilterCase> &info) {
                             return std::string(info.param.label);
                         });

TEST_F(ChannelTest, CloseDisconnectsThenCloses) {
    // The device is the first identifier passed in but the last one released: the channel is
    // disconnected while its device is still open.
    CloseVehicleChannel(&api_, 0x4D2, 0x10E1);
    ASSERT_EQ((std::vector<std::string>{"PassThruDisconnect", "PassThruClose"}), FakeCallNames());
    EXPECT_EQ(std::vector<unsigned long>{0x10E1}, gFake.calls[0].args);
    EXPECT_EQ(std::vector<unsigned long>{0x4D2}, gFake.calls[1].args);
}

} // namespace
