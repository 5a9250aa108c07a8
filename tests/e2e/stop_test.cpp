// Ctrl+C: while logging (the row in progress completes, then the orderly
// end), while waiting for the cable (the process ends at once), and a second
// one while the last row is still running (ends at once, without the
// teardown).
#include "e2e_harness.h"

namespace {

using InterruptTest = E2eTest;

// Conforming reads of one reply: every exchange takes the read's 100 ms.
const char kSlowEcu[] = "mem 100 1 const 7\nmem 102 2 const 1000\nlatency 1\n";

TEST_F(InterruptTest, DuringLoggingTheRowInProgressCompletesThenTheChannelCloses) {
    WriteFile("config.txt", "A:100:1:x:1\nB:102:2:x,4,/:1\n");
    WriteScenario(kSlowEcu);
    Program *run = Start(kRegistered);
    ASSERT_NE(nullptr, run);
    // The fifth write is A's on row 3: Ctrl+C comes with B's exchange still due.
    ASSERT_TRUE(WaitForCalls(run, "PassThruWriteMsgs", 5));
    ASSERT_TRUE(InterruptAndWait(run));
    EXPECT_TRUE(ExitedWith(run, 0));

    LogFile log = ReadLog(PathOf("log.csv").c_str());
    RowValues values = [](uint32_t) { return std::vector<double>{7.0, 250.0}; };
    std::vector<std::string> rows = ExpectRunLog(log, "LogID,ET,A,B,", 3, values);
    EXPECT_EQ(std::string(kBanner) + "LogID,ET,A,B,\n" + EchoOf(rows), ProgramOutput(run));
    // Both exchanges of every row, the last one's included, then disconnect
    // and close.
    RowCalls bothParameters = [](uint32_t) {
        return std::vector<std::string>{WriteCall(0x100, 1), ReadCall({"02 63 07"}, 0x09),
                                        WriteCall(0x102, 2), ReadCall({"03 63 03 E8"}, 0x09)};
    };
    ExpectCalls(RunCalls(rows.size(), bothParameters),
                ReadTraceCalls(PathOf("vecu-trace.txt").c_str()));
}

TEST_F(InterruptTest, WhileWaitingForTheCableTheProcessEndsAtOnce) {
    WriteFile("config.txt", "A:100:1:x:1\n");
    WriteScenario("absent always\n");
    Program *run = Start(kRegistered);
    ASSERT_NE(nullptr, run);
    ASSERT_TRUE(WaitForOutputLine(run, "Error: Can't open OP2.0 cable - waiting for cable to be "
                                       "connected..."));
    size_t messages = run->output.lines.size() - 1; // the banner is the first line
    Interrupt(run);
    // Waiting goes on without limit, so ending at all is the point: well
    // before the deadline, with at most the attempt then under way.
    ASSERT_TRUE(WaitForExit(run, 5000));
    EXPECT_TRUE(EndedByCtrlC(run));
    std::string output = ProgramOutput(run);
    ASSERT_EQ(0u, output.find(kBanner));
    size_t shown = 0;
    for (size_t at = 0; (at = output.find(kOpenMessage, at)) != std::string::npos; at++) {
        shown++;
    }
    EXPECT_LE(shown, messages + 1);
    EXPECT_EQ(std::string(kBanner).size() + shown * std::string(kOpenMessage).size(), output.size())
        << "nothing but the open messages: " << output;
    EXPECT_FALSE(FileExists(PathOf("log.csv").c_str())) << "no log.csv";
    std::vector<TraceCall> calls = ReadTraceCalls(PathOf("vecu-trace.txt").c_str());
    EXPECT_EQ((int)calls.size(), CountCalls(calls, "PassThruOpen")) << "nothing but opens";
}

// The handler acts once: a second Ctrl+C while the last row is running ends
// the process at once, without the teardown. Wine's C runtime does not reset
// the handler itself, but the Windows platform layer does, so Wine ends the
// process too.
TEST_F(InterruptTest, ASecondCtrlCEndsTheProcessAtOnceWithoutTheTeardown) {
    // Ten exchanges of 100 ms: a row takes a second.
    std::string config;
    for (char name = 'A'; name <= 'J'; name++) {
        config += std::string(1, name) + ":100:1:x:1\n";
    }
    WriteFile("config.txt", config);
    WriteScenario(kSlowEcu);
    Program *run = Start(kRegistered);
    ASSERT_NE(nullptr, run);
    ASSERT_TRUE(WaitForCalls(run, "PassThruWriteMsgs", 11)); // row 2 has begun
    Interrupt(run);
    // The program's next exchange is the evidence that the first Ctrl+C was
    // taken: on Linux the signal is handled before the main thread makes
    // another call; under Wine the event's thread has had the exchange's
    // 100 ms. Row 2 still has eight exchanges to go.
    ASSERT_TRUE(WaitForCalls(run, "PassThruWriteMsgs", 12)) << DescribeEnd(run);
    Interrupt(run);
    ASSERT_TRUE(WaitForExit(run, 5000));
    EXPECT_TRUE(EndedByCtrlC(run));
    std::vector<TraceCall> calls = ReadTraceCalls(PathOf("vecu-trace.txt").c_str());
    EXPECT_EQ(0, CountCalls(calls, "PassThruDisconnect")) << "no teardown";
    EXPECT_EQ(0, CountCalls(calls, "PassThruClose"));
    EXPECT_LT(CountCalls(calls, "PassThruWriteMsgs"), 20) << "row 2 was cut short";

    // Whatever reached the file is whole: the header and complete rows.
    LogFile log = ReadLog(PathOf("log.csv").c_str());
    EXPECT_TRUE(log.crlfOnly) << "every line of log.csv ends CR LF";
    for (size_t i = 0; i < log.lines.size(); i++) {
        if (i == 0) {
            EXPECT_EQ("LogID,ET,A,B,C,D,E,F,G,H,I,J,", log.lines[0]);
        } else {
            EXPECT_TRUE(IsCompleteRow(log.lines[i], 10)) << log.lines[i];
            EXPECT_EQ(ExpectedRow((uint32_t)i, std::vector<double>(10, 7.0)),
                      MaskedRow(log.lines[i]));
        }
    }
}

} // namespace
