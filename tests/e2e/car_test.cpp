// What a user in a car runs into, end to end: the cable pulled mid-run, the
// power cut (the process killed), a log that cannot be written, broadcasts
// that a 29-bit identifier would let through, and a driver that hands back a
// record for each frame it sent.
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include "e2e_harness.h"

namespace {

const char kTraceFile[] = "vecu-trace.txt";

// One parameter, one exchange per row: the pace of the rows is the pace of
// the exchanges.
const char kOneParameter[] = "A:100:1:x:1\n";
const char kOneByte[] = "mem 100 1 const 7\n";

// The ET of a row, in seconds.
double RowSeconds(const std::string &row) {
    size_t comma = row.find(", ");
    return comma == std::string::npos ? -1.0 : atof(row.c_str() + comma + 2);
}

// Polls log.csv until it holds a complete row with this LogID; false when
// the deadline passes first. The caller checks that the program still runs.
bool WaitForLoggedRow(const std::string &path, uint32_t logId, int timeoutMs) {
    int64_t deadline = MonotonicMicroseconds() + (int64_t)timeoutMs * 1000;
    while (MonotonicMicroseconds() < deadline) {
        LogFile log = ReadLog(path.c_str());
        for (const std::string &line : log.lines) {
            if (RowId(line) == logId && IsCompleteRow(line, 1)) {
                return true;
            }
        }
        usleep(20000);
    }
    return false;
}

// Whether the process is still there (not yet reaped by the harness).
bool StillRunning(const Program *run) {
    return run->running && kill(run->pid, 0) == 0;
}

// ---- The cable pulled: no flood, one message, the orderly end

using CarCablePullTest = E2eTest;

// Quick reads: before the pull each exchange takes about a millisecond. Once
// pulled, every call fails at once; only the wait after an empty read keeps
// the rows at an unanswering ECU's pace of at most one exchange per 100 ms.
// The loss is told once the reads have failed for a second.
TEST_F(CarCablePullTest, ADeadInterfaceGivesTheNoReplyPaceAndOneMessage) {
    WriteFile("config.txt", kOneParameter);
    WriteScenario(std::string(kOneByte) + "latency 0\nearly on\npull 20\n");
    Program *run = Start(kRegistered);
    ASSERT_NE(nullptr, run);
    ASSERT_TRUE(WaitForOutputLine(run, "Error: Lost the OP2.0 cable - the log repeats the last "
                                       "values"));
    // Twenty failed exchanges after the pull: at least 1.9 s at that pace.
    ASSERT_TRUE(WaitForCalls(run, "PassThruWriteMsgs", 20 + 1 + 20));
    ASSERT_TRUE(run->running) << "the run goes on after the pull";
    ASSERT_TRUE(InterruptAndWait(run));

    EXPECT_TRUE(ExitedWith(run, 0)) << "exited " << run->exited << " code " << run->exitCode;
    EXPECT_EQ("", ProgramErrors(run));
    std::vector<TraceCall> calls = ReadTraceCalls(PathOf(kTraceFile).c_str());
    ExpectChannelClosedLast(calls, "0x08");

    // Rows 1 to 20 read 7; the rest repeat it.
    LogFile log = ReadLog(PathOf("log.csv").c_str());
    RowValues values = [](uint32_t) { return std::vector<double>{7.0}; };
    std::vector<std::string> rows = ExpectRunLog(log, "LogID,ET,A,", 41, values);
    ASSERT_GE(rows.size(), 41u);
    // The message once, after the row in which row 21's failures had lasted
    // a second.
    std::vector<PlacedLine> told =
        LinesAmongEcho(ProgramOutput(run), std::string(kBanner) + "LogID,ET,A,\n", rows);
    ASSERT_EQ(1u, told.size());
    EXPECT_EQ(kLostMessage, told[0].line);
    ExpectToldAfter(told[0], rows, 21, 1.0);

    // The pace after the pull: rows 22 on each waited out one empty read of
    // nearly 100 ms (a coarse Windows tick may shorten one by its 16 ms). A
    // flood would put thousands of rows in the same time.
    double pulledSeconds = RowSeconds(rows.back()) - RowSeconds(rows[21]);
    size_t pulledRows = rows.size() - 22;
    EXPECT_LE((double)pulledRows, pulledSeconds / 0.08 + 2.0)
        << pulledRows << " rows in " << pulledSeconds << " s after the pull";
    // Each failed exchange is a write, its read and the emptying of the
    // queue (a failed write is owed no reply), and the trace's times show the same pace.
    std::vector<int> failedWrites;
    for (size_t i = 0; i < calls.size(); i++) {
        if (CallName(calls[i].text) == "PassThruWriteMsgs" &&
            calls[i].text.find("-> status=0x08") != std::string::npos) {
            failedWrites.push_back(calls[i].t);
            ASSERT_LT(i + 2, calls.size());
            EXPECT_EQ("PassThruReadMsgs ch=2 num=2 timeout=100 -> status=0x08", calls[i + 1].text);
            EXPECT_EQ(ClearReceiveCall(0x08), calls[i + 2].text);
        }
    }
    ASSERT_GE(failedWrites.size(), 20u);
    int span = failedWrites.back() - failedWrites.front();
    EXPECT_GE(span, (int)(failedWrites.size() - 1) * 80)
        << failedWrites.size() << " failed writes in " << span << " ms";
}

// ---- The power cut: whole rows on disk within about a second

using CarPowerCutTest = E2eTest;

// Conforming reads wait their full 100 ms for a second record: about ten
// rows of 17 bytes a second, so 4 KiB would take 24 s to gather. The rows
// must reach the file much sooner, and a kill must leave only whole rows.
TEST_F(CarPowerCutTest, RowsReachTheFileWithinASecondAndAKillLeavesThemWhole) {
    WriteFile("config.txt", kOneParameter);
    WriteScenario(std::string(kOneByte) + "latency 1\n");
    Program *run = Start(kRegistered);
    ASSERT_NE(nullptr, run);
    ASSERT_TRUE(WaitForOutputPrefix(run, "10, "));
    // Generous: the once-a-second write, however loaded the machine; far
    // short of the 24 s that 4 KiB would take.
    EXPECT_TRUE(WaitForLoggedRow(PathOf("log.csv"), 10, 8000)) << "row 10 in log.csv";
    ASSERT_TRUE(StillRunning(run)) << "row 10 reached the file while the program runs";
    ASSERT_TRUE(WaitForOutputPrefix(run, "25, "));
    EXPECT_TRUE(WaitForLoggedRow(PathOf("log.csv"), 25, 8000)) << "row 25 in log.csv";
    ASSERT_TRUE(StillRunning(run));
    ASSERT_EQ(0, kill(run->pid, SIGKILL));
    ASSERT_TRUE(WaitForExit(run));
    EXPECT_TRUE(run->signaled || run->exited) << "ended";

    LogFile log = ReadLog(PathOf("log.csv").c_str());
    RowValues values = [](uint32_t) { return std::vector<double>{7.0}; };
    std::vector<std::string> rows = ExpectRunLog(log, "LogID,ET,A,", 25, values);
    // Each write is of whole rows: the file ends with a complete line.
    EXPECT_TRUE(log.bytes.size() >= 2 && log.bytes.compare(log.bytes.size() - 2, 2, "\r\n") == 0)
        << "log.csv ends in the middle of a row";
    for (const std::string &row : rows) {
        EXPECT_TRUE(IsCompleteRow(row, 1)) << row;
    }
}

// ---- A log that cannot be written

using CarLogWriteTest = E2eTest;

// log.csv on a device that is always full: the first write fails. The run
// says so once, disconnects and closes, pauses and ends with -1. Any other
// program may hold a lock on the device meanwhile (another run of this test
// does): it is not this log's, and must not keep the run from opening it.
TEST_F(CarLogWriteTest, AFullDeviceIsReportedAndTheRunEndsInOrderWithMinusOne) {
    int other = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // Shared, so that runs of this test side by side all hold one; when it
    // fails, a lock of another program is there already.
    (void)flock(other, LOCK_SH | LOCK_NB);
    ASSERT_EQ(0, symlink("/dev/full", PathOf("log.csv").c_str()));
    WriteFile("config.txt", kOneParameter);
    WriteScenario(std::string(kOneByte) + "latency 0\nearly on\n");
    Program *run = Start(kRegistered);
    ASSERT_NE(nullptr, run);
    int64_t notYetUs = 0;
    ASSERT_TRUE(WaitForLineAfter(run, "Error: Can't write log.csv", &notYetUs));
    ASSERT_TRUE(WaitForExit(run));
    EXPECT_GE(run->endUs - notYetUs, 1800000) << "the message stays 2 s before the end";
    EXPECT_TRUE(ExitedWith(run, 255)) << "status -1";
    EXPECT_EQ("", ProgramErrors(run));
    // The header was shown; the message comes once, with no row after it.
    std::string output = ProgramOutput(run);
    std::string start = std::string(kBanner) + "LogID,ET,A,\n";
    EXPECT_EQ(0u, output.find(start)) << output;
    size_t message = output.find(kWriteMessage);
    ASSERT_NE(std::string::npos, message) << output;
    EXPECT_EQ(output.size(), message + strlen(kWriteMessage)) << output;
    std::vector<TraceCall> calls = ReadTraceCalls(PathOf(kTraceFile).c_str());
    ExpectChannelClosedLast(calls, "0x00");
    close(other);
}

// A file that may grow only so far, as a nearly full disk: the program is
// started with a file size limit (inherited, as is SIGXFSZ ignored, so that
// a write past it fails instead of ending the process). The write that
// crosses it is taken in part; the program cuts that part off again, so the
// rows written before stay whole and nothing of a half row remains.
TEST_F(CarLogWriteTest, AWriteTakenInPartIsCutOffAndTheRowsBeforeStayWhole) {
    const rlim_t limit = 6000; // past the first 4 KiB block, short of the second
    WriteFile("config.txt", kOneParameter);
    WriteScenario(std::string(kOneByte) + "latency 0\nearly on\n");
    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    struct rlimit small = saved;
    small.rlim_cur = limit;
    void (*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    Program *run = Start(kRegistered);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, savedHandler);
    ASSERT_NE(nullptr, run);
    ASSERT_TRUE(WaitForOutputLine(run, "Error: Can't write log.csv"));
    ASSERT_TRUE(WaitForExit(run));
    EXPECT_TRUE(ExitedWith(run, 255)) << "status -1";
    std::string output = ProgramOutput(run);
    size_t message = output.find(kWriteMessage);
    ASSERT_NE(std::string::npos, message) << output;
    EXPECT_EQ(output.size(), message + strlen(kWriteMessage)) << "once, and last";

    LogFile log = ReadLog(PathOf("log.csv").c_str());
    EXPECT_LE(log.bytes.size(), (size_t)limit);
    // At least the first block got there, and it ends with a whole row.
    EXPECT_GE(log.bytes.size(), 4096u);
    EXPECT_TRUE(log.bytes.size() >= 2 && log.bytes.compare(log.bytes.size() - 2, 2, "\r\n") == 0)
        << "log.csv ends in the middle of a row";
    RowValues values = [](uint32_t) { return std::vector<double>{7.0}; };
    ExpectRunLog(log, "LogID,ET,A,", 200, values);
}

// ---- Broadcasts from a 29-bit identifier whose low bits read 7E8

using CarIdentifierTest = E2eTest;

// The filter compares all four identifier bytes, so 18DA07E8 never gets in;
// with return-early reads it would otherwise be taken at once for a reply.
TEST_F(CarIdentifierTest, ATwentyNineBitFrameEndingIn7E8NeverPasses) {
    WriteFile("config.txt", "A:100:1:x:1\nB:102:2:x:1\n");
    WriteScenario(std::string(kOneByte) +
                  "mem 102 2 const 1000\nbroadcast 18DA07E8 1 03 63 12 34\nlatency 2\nearly on\n");
    Program *run = Start(kRegistered);
    ASSERT_NE(nullptr, run);
    ASSERT_TRUE(WaitForOutputPrefix(run, "10, "));
    ASSERT_TRUE(InterruptAndWait(run));
    EXPECT_TRUE(ExitedWith(run, 0));

    LogFile log = ReadLog(PathOf("log.csv").c_str());
    RowValues values = [](uint32_t) { return std::vector<double>{7.0, 1000.0}; };
    std::vector<std::string> rows = ExpectRunLog(log, "LogID,ET,A,B,", 10, values);
    RowCalls own = [](uint32_t) {
        return std::vector<std::string>{WriteCall(0x100, 1), ReadCall({"02 63 07"}, 0x00),
                                        WriteCall(0x102, 2), ReadCall({"03 63 03 E8"}, 0x00)};
    };
    ExpectCalls(RunCalls(rows.size(), own), ReadTraceCalls(PathOf(kTraceFile).c_str()));
}

// ---- A driver that hands back the frames it sent

using CarTransmitEchoTest = E2eTest;

// With a transmit echo the read's two records are the echo and the reply,
// so a conforming read returns as soon as the reply is there instead of
// waiting out its 100 ms: rows come at the reply's pace. The echo, marked
// TX_MSG_TYPE, is never taken for a value.
TEST_F(CarTransmitEchoTest, TheEchoIsNeverAValueAndRowsComeAtTheRepliesPace) {
    WriteFile("config.txt", "A:100:1:x:1\nB:102:2:x,4,/:1\n");
    WriteScenario(std::string(kOneByte) + "mem 102 2 const 1000\nlatency 1\necho on\n");
    Program *run = Start(kRegistered);
    ASSERT_NE(nullptr, run);
    ASSERT_TRUE(WaitForOutputPrefix(run, "40, "));
    ASSERT_TRUE(InterruptAndWait(run));
    EXPECT_TRUE(ExitedWith(run, 0));

    LogFile log = ReadLog(PathOf("log.csv").c_str());
    RowValues values = [](uint32_t) { return std::vector<double>{7.0, 250.0}; };
    std::vector<std::string> rows = ExpectRunLog(log, "LogID,ET,A,B,", 40, values);
    // 80 exchanges: at least 8 s if each waited out its read, about 0.1 s
    // here; 3 s leaves room for a loaded machine.
    EXPECT_LT(RowSeconds(rows[39]), 3.0) << "row 40 at " << rows[39];

    // Every read: the echo of its request (RxStatus 1), then the reply.
    std::vector<TraceCall> calls = ReadTraceCalls(PathOf(kTraceFile).c_str());
    auto read = [](const char *request, const char *reply) {
        return std::string("PassThruReadMsgs ch=2 num=2 timeout=100 -> num=2 [proto=5 flags=0x1 "
                           "size=12 data=00 00 07 E0 ") +
               request + "] [proto=5 flags=0x0 size=12 data=00 00 07 E8 " + reply + "] status=0x00";
    };
    RowCalls echoed = [&read](uint32_t) {
        return std::vector<std::string>{
            WriteCall(0x100, 1), read("05 23 00 01 00 01 00 00", "02 63 07 00 00 00 00 00"),
            WriteCall(0x102, 2), read("05 23 00 01 02 02 00 00", "03 63 03 E8 00 00 00 00")};
    };
    ExpectCalls(RunCalls(rows.size(), echoed), calls);
}

} // namespace
