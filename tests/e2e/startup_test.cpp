// From the start of a run to its first rows: finding the library, waiting for
// the cable, setting the filter, finding config.txt, and the arguments that
// are ignored.
#include "e2e_harness.h"

namespace {

const char kOneParameter[] = "A:100:1:x:1\n";
// A quick ECU: replies at once, and reads return as soon as one is there.
const char kQuickEcu[] = "mem 100 1 const 7\nlatency 0\nearly on\n";

// The calls of a row of kOneParameter against kQuickEcu.
std::vector<std::string> QuickRowCalls(uint32_t) {
    return {WriteCall(0x100, 1), ReadCall({"02 63 07"}, 0x00)};
}

RowValues Constant(double value) {
    return [value](uint32_t) { return std::vector<double>{value}; };
}

// ---- Finding the library

struct DiscoveryCase {
    const char *name;
    Registration registration;
};

struct FailedDiscoveryTest : E2eTest, testing::WithParamInterface<DiscoveryCase> {};

TEST_P(FailedDiscoveryTest, PrintsTheLibraryMessagePausesAndEndsWithMinusOne) {
    WriteFile("config.txt", kOneParameter);
    WriteScenario(kQuickEcu);
    Program *run = Start(GetParam().registration);
    ASSERT_NE(nullptr, run);

    ExpectFatalExit(run, kDllMessage);
    EXPECT_EQ("", ProgramErrors(run));
    EXPECT_FALSE(FileExists(PathOf("log.csv").c_str())) << "no log.csv";
    EXPECT_FALSE(FileExists(PathOf("vecu-trace.txt").c_str()))
        << "the virtual ECU was never loaded, so it wrote no trace";
}

INSTANTIATE_TEST_SUITE_P(Registrations, FailedDiscoveryTest,
                         testing::Values(DiscoveryCase{"NoRegistration", kUnregistered},
                                         DiscoveryCase{"LibraryFileMissing", kLibraryMissing}),
                         [](const testing::TestParamInfo<DiscoveryCase> &info) {
                             return std::string(info.param.name);
                         });

// ---- Waiting for the cable

using CableWaitTest = E2eTest;

TEST_F(CableWaitTest, RetriesTheOpenThenOnlyTheConnectAboutEvery500MsThenLogs) {
    WriteFile("config.txt", kOneParameter);
    WriteScenario(std::string(kQuickEcu) + "absent 3\nconnectfail 2\n");
    Program *run = Start(kRegistered);
    ASSERT_NE(nullptr, run);
    ASSERT_TRUE(WaitForOutputPrefix(run, "5, "));
    ASSERT_TRUE(InterruptAndWait(run));
    EXPECT_TRUE(ExitedWith(run, 0));

    LogFile log = ReadLog(PathOf("log.csv").c_str());
    std::vector<std::string> rows = ExpectRunLog(log, "LogID,ET,A,", 5, Constant(7.0));
    EXPECT_EQ(std::string(kBanner) + kOpenMessage + kOpenMessage + kOpenMessage + kConnectMessage +
                  kConnectMessage + "LogID,ET,A,\n" + EchoOf(rows),
              ProgramOutput(run));

    std::vector<TraceCall> calls = ReadTraceCalls(PathOf("vecu-trace.txt").c_str());
    EXPECT_EQ(4, CountCalls(calls, "PassThruOpen")) << "the device is not opened again";
    EXPECT_EQ(3, CountCalls(calls, "PassThruConnect"));
    // Three failed opens, the open, two failed connects, then as any run.
    const std::string failedOpen = "PassThruOpen name=null -> status=0x08";
    const std::string failedConnect =
        "PassThruConnect dev=1 proto=5 flags=0x0 baud=500000 -> status=0x07";
    std::vector<std::string> expected = RunCalls(rows.size(), QuickRowCalls);
    expected.insert(expected.begin() + 1, 2, failedConnect);
    expected.insert(expected.begin(), 3, failedOpen);
    ExpectCalls(expected, calls);
    ASSERT_GE(calls.size(), 7u);

    // The failed attempts and the next ones, paced by the program's pause.
    const size_t retried[] = {0, 1, 2, 4, 5};
    for (size_t i : retried) {
        int gap = calls[i + 1].t - calls[i].t;
        EXPECT_GE(gap, 350) << "after call " << i + 1 << ": " << calls[i].text;
        EXPECT_LE(gap, 2000) << "after call " << i + 1 << ": " << calls[i].text;
    }
}

// ---- The receive filter

using FilterTest = E2eTest;

TEST_F(FilterTest, AFailedFilterIsReportedAndTheRunGoesOnReceivingNothing) {
    WriteFile("config.txt", kOneParameter);
    WriteScenario(std::string(kQuickEcu) + "filterfail always\n");
    Program *run = Start(kRegistered);
    ASSERT_NE(nullptr, run);
    // Three rows of two reads each.
    ASSERT_TRUE(WaitForCalls(run, "PassThruReadMsgs", 6));
    ASSERT_TRUE(InterruptAndWait(run));
    EXPECT_TRUE(ExitedWith(run, 0));

    LogFile log = ReadLog(PathOf("log.csv").c_str());
    std::vector<std::string> rows = ExpectRunLog(log, "LogID,ET,A,", 3, Constant(0.0));
    // Two seconds of nothing (rows 1 and 2): the ECU is named silent.
    EXPECT_EQ(std::string(kBanner) + kFilterMessage + "LogID,ET,A,\n" + kSilentMessage +
                  EchoOf(rows),
              ProgramOutput(run));
    // Without a pass filter the channel receives nothing: every read is empty,
    // the wait for a late reply too, and the queue is emptied after it. Once
    // the ECU is named, a request is left outstanding for its second and the
    // rows between only read for its reply: one request a second at most.
    RowCalls unanswered = [](uint32_t) { return UnansweredExchange(0x100, 1); };
    std::vector<std::string> expected = RunCalls(2, unanswered, true);
    std::vector<TraceCall> calls = ReadTraceCalls(PathOf("vecu-trace.txt").c_str());
    std::vector<std::string> texts = CallTexts(calls);
    ASSERT_GT(texts.size(), expected.size());
    ExpectCalls(std::vector<std::string>(expected.begin(), expected.end() - 2),
                std::vector<TraceCall>(calls.begin(), calls.begin() + (long)expected.size() - 2));
    ExpectChannelClosedLast(calls, "0x00");
    int writes = 0;
    for (size_t i = expected.size() - 2; i + 2 < texts.size(); i++) {
        if (CallName(texts[i]) == "PassThruWriteMsgs") {
            EXPECT_EQ(WriteCall(0x100, 1), texts[i]);
            writes++;
        } else if (CallName(texts[i]) == "PassThruReadMsgs") {
            EXPECT_NE(std::string::npos, texts[i].find("-> num=0 status=0x10")) << texts[i];
        } else {
            EXPECT_EQ(ClearReceiveCall(), texts[i]);
        }
    }
    double seconds = RowElapsed(rows.back()) - RowElapsed(rows[1]);
    EXPECT_LE(writes, seconds + 2) << writes << " requests in " << seconds << " s";
}

// ---- config.txt

using ParameterFileTest = E2eTest;

TEST_F(ParameterFileTest, WithoutConfigTxtTheRunEndsWithMinusOneAfterConnecting) {
    WriteScenario(kQuickEcu);
    Program *run = Start(kRegistered);
    ASSERT_NE(nullptr, run);

    ExpectFatalExit(run, kNoConfigMessage);
    EXPECT_FALSE(FileExists(PathOf("log.csv").c_str())) << "no log.csv";
    // Connected first; then nothing more, not even the close.
    ExpectCalls(ChannelSetupCalls(), ReadTraceCalls(PathOf("vecu-trace.txt").c_str()));
}

TEST_F(ParameterFileTest, TheParentFolderConfigTxtIsUsedWhenTheWorkingFolderHasNone) {
    MakeFolder("run");
    WriteFile("config.txt", "Parent:100:1:x,2,*:1\n");
    WriteScenario(kQuickEcu, "run");
    Program *run = Start(kRegistered, "run");
    ASSERT_NE(nullptr, run);
    ASSERT_TRUE(WaitForOutputPrefix(run, "5, "));
    ASSERT_TRUE(InterruptAndWait(run));
    EXPECT_TRUE(ExitedWith(run, 0));

    LogFile log = ReadLog(PathOf("run/log.csv").c_str());
    std::vector<std::string> rows = ExpectRunLog(log, "LogID,ET,Parent,", 5, Constant(14.0));
    EXPECT_EQ(std::string(kBanner) + "LogID,ET,Parent,\n" + EchoOf(rows), ProgramOutput(run));
    EXPECT_FALSE(FileExists(PathOf("log.csv").c_str()))
        << "the log is written in the working folder, not beside config.txt";
}

// ---- Arguments

using ArgumentsTest = E2eTest;

TEST_F(ArgumentsTest, AreIgnored) {
    WriteFile("config.txt", kOneParameter);
    WriteScenario(kQuickEcu);
    Program *run = Start(kRegistered, "", {"--help", "-v", "/?", "other.txt", "two words"});
    ASSERT_NE(nullptr, run);
    ASSERT_TRUE(WaitForOutputPrefix(run, "5, "));
    ASSERT_TRUE(InterruptAndWait(run));
    EXPECT_TRUE(ExitedWith(run, 0));

    LogFile log = ReadLog(PathOf("log.csv").c_str());
    std::vector<std::string> rows = ExpectRunLog(log, "LogID,ET,A,", 5, Constant(7.0));
    EXPECT_EQ(std::string(kBanner) + "LogID,ET,A,\n" + EchoOf(rows), ProgramOutput(run));
    ExpectCalls(RunCalls(rows.size(), QuickRowCalls),
                ReadTraceCalls(PathOf("vecu-trace.txt").c_str()));
}

} // namespace
