// Logging: which parameter is polled on which row, how replies become
// values, and log.csv across runs.
#include <string.h>

#include "e2e_harness.h"

namespace {

// ---- Rates, carried values, the echo

using LoggingTest = E2eTest;

TEST_F(LoggingTest, PollsEachParameterOnItsRowsAndCarriesTheLastValue) {
    // D's rate 0 is never due.
    WriteFile("config.txt", "A:100:1:x:1\n"
                            "B:102:2:x,4,/:3\n"
                            "C:104:1:x,40,-:2\n"
                            "D:106:1:x:0\n");
    WriteScenario("mem 100 1 const 7\n"
                  "mem 102 2 const 1000\n"
                  "mem 104 1 const 100\n"
                  "mem 106 1 const 9\n"
                  "latency 0\n"
                  "early on\n");
    Program *run = Start(kRegistered);
    ASSERT_NE(nullptr, run);
    ASSERT_TRUE(WaitForOutputPrefix(run, "15, "));
    ASSERT_TRUE(InterruptAndWait(run));
    EXPECT_TRUE(ExitedWith(run, 0));

    // B shows 0.00 until row 3, C until row 2; D is never read.
    RowValues values = [](uint32_t row) {
        return std::vector<double>{7.0, row >= 3 ? 250.0 : 0.0, row >= 2 ? 60.0 : 0.0, 0.0};
    };
    LogFile log = ReadLog(PathOf("log.csv").c_str());
    std::vector<std::string> rows = ExpectRunLog(log, "LogID,ET,A,B,C,D,", 15, values);
    EXPECT_EQ(std::string(kBanner) + "LogID,ET,A,B,C,D,\n" + EchoOf(rows), ProgramOutput(run));
    EXPECT_EQ("", ProgramErrors(run));

    RowCalls polled = [](uint32_t row) {
        std::vector<std::string> calls = {WriteCall(0x100, 1), ReadCall({"02 63 07"}, 0x00)};
        if (row % 3 == 0) {
            calls.push_back(WriteCall(0x102, 2));
            calls.push_back(ReadCall({"03 63 03 E8"}, 0x00));
        }
        if (row % 2 == 0) {
            calls.push_back(WriteCall(0x104, 1));
            calls.push_back(ReadCall({"02 63 64"}, 0x00));
        }
        return calls;
    };
    ExpectCalls(RunCalls(rows.size(), polled), ReadTraceCalls(PathOf("vecu-trace.txt").c_str()));
}

// ---- Replies that are late, missing, negative, doubled or of another length

struct ReplyCase {
    const char *name;
    const char *config;
    const char *scenario;
    uint32_t rows; // rows to wait for
    std::vector<double> (*values)(uint32_t row);
    std::vector<std::string> (*calls)(uint32_t row);
};

// L's reply comes 151 ms after L's first read began: after that read has
// given up (100 ms) however late it began, within the wait for a late reply
// that follows it, so it is L's,
// and the receive queue is emptied before N's request. N is polled on every
// row, L on even rows.
const char kLateConfig[] = "L:200:1:x:2\nN:300:1:x:1\n";
const char kLateReply[] = "02 63 2A"; // L's 42
const char kNegativeReply[] = "03 7F 23 31";

std::vector<std::string> LateRowCalls(uint32_t row, std::vector<std::string> nCalls) {
    std::vector<std::string> calls;
    if (row % 2 == 0) {
        calls = {WriteCall(0x200, 1), ReadCall({}, 0x10), LateReadCall({kLateReply}, 0x00),
                 ClearReceiveCall()};
    }
    calls.insert(calls.end(), nCalls.begin(), nCalls.end());
    return calls;
}

const ReplyCase kReplyCases[] = {
    {"LateReplyIsTakenInItsOwnExchange", kLateConfig,
     "mem 200 1 const 42\nmem 300 1 const 5\nlate 200 150 read\n", 4,
     [](uint32_t row) {
         return std::vector<double>{row >= 2 ? 42.0 : 0.0, 5.0};
     },
     [](uint32_t row) {
         return LateRowCalls(row, {WriteCall(0x300, 1), ReadCall({"02 63 05"}, 0x09)});
     }},
    {"NegativeReplyKeepsTheLastValue", kLateConfig,
     "mem 200 1 const 42\nnegative 300\nlate 200 150 read\n", 4,
     [](uint32_t row) {
         return std::vector<double>{row >= 2 ? 42.0 : 0.0, 0.0};
     },
     [](uint32_t row) {
         return LateRowCalls(row, {WriteCall(0x300, 1), ReadCall({kNegativeReply}, 0x09)});
     }},
    {"MissingReplyKeepsTheLastValue", kLateConfig,
     "mem 200 1 const 42\nmem 300 1 const 5\nnoreply 300\nlate 200 150 read\n", 4,
     [](uint32_t row) {
         return std::vector<double>{row >= 2 ? 42.0 : 0.0, 0.0};
     },
     [](uint32_t row) { return LateRowCalls(row, UnansweredExchange(0x300, 1)); }},
    // The length byte, not the size asked for, says how many bytes the value
    // has: 5 is neither 2 nor 3, so the raw value is 0 and converted as 0.
    {"LengthByteDecidesTheValue", "N:300:1:x,10,+:1\nM:302:2:x:1\n",
     "mem 300 1 const 5\nlength 300 05\nmem 302 2 const 4660\nlength 302 02\n", 3,
     [](uint32_t) {
         return std::vector<double>{10.0, 18.0};
     },
     [](uint32_t) {
         return std::vector<std::string>{WriteCall(0x300, 1), ReadCall({"05 63 05"}, 0x09),
                                         WriteCall(0x302, 2), ReadCall({"02 63 12 34"}, 0x09)};
     }},
    {"DoubleReplyArrivesWithinOneRead", "N:300:1:x:1\n", "mem 300 1 const 5\ndouble 300\n", 3,
     [](uint32_t) { return std::vector<double>{5.0}; },
     [](uint32_t) {
         return std::vector<std::string>{WriteCall(0x300, 1),
                                         ReadCall({"02 63 05", "02 63 05"}, 0x00)};
     }},
};

struct ReplyTest : E2eTest, testing::WithParamInterface<ReplyCase> {};

// Conforming reads: each waits for the two records it asks for, or its
// 100 ms timeout.
TEST_P(ReplyTest, ValuesAndExchangesFollowTheReplies) {
    const ReplyCase &c = GetParam();
    WriteFile("config.txt", c.config);
    WriteScenario(std::string(c.scenario) + "latency 1\n");
    Program *run = Start(kRegistered);
    ASSERT_NE(nullptr, run);
    int reads = 0;
    for (uint32_t row = 1; row <= c.rows; row++) {
        for (const std::string &call : c.calls(row)) {
            reads += CallName(call) == "PassThruReadMsgs" ? 1 : 0;
        }
    }
    ASSERT_TRUE(WaitForCalls(run, "PassThruReadMsgs", reads));
    ASSERT_TRUE(InterruptAndWait(run));
    EXPECT_TRUE(ExitedWith(run, 0));

    LogFile log = ReadLog(PathOf("log.csv").c_str());
    std::string header = "LogID,ET,";
    for (const char *line = c.config; *line != '\0'; line = strchr(line, '\n') + 1) {
        header += std::string(line, strchr(line, ':') - line) + ",";
    }
    std::vector<std::string> rows = ExpectRunLog(log, header, c.rows, c.values);
    ExpectCalls(RunCalls(rows.size(), c.calls), ReadTraceCalls(PathOf("vecu-trace.txt").c_str()));
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyTest, testing::ValuesIn(kReplyCases),
                         [](const testing::TestParamInfo<ReplyCase> &info) {
                             return std::string(info.param.name);
                         });

// ---- log.csv across runs

using LogFileTest = E2eTest;

TEST_F(LogFileTest, ASecondRunAppendsItsOwnHeaderAndStartsAgainAtOne) {
    WriteFile("config.txt", "A:100:1:x:1\n");
    WriteScenario("mem 100 1 const 7\nlatency 0\nearly on\n");
    Program *first = Start(kRegistered);
    ASSERT_NE(nullptr, first);
    ASSERT_TRUE(WaitForOutputPrefix(first, "5, "));
    ASSERT_TRUE(InterruptAndWait(first));
    EXPECT_TRUE(ExitedWith(first, 0));
    size_t firstLines = ReadLog(PathOf("log.csv").c_str()).lines.size();

    Program *second = Start(kRegistered);
    ASSERT_NE(nullptr, second);
    ASSERT_TRUE(WaitForOutputPrefix(second, "5, "));
    ASSERT_TRUE(InterruptAndWait(second));
    EXPECT_TRUE(ExitedWith(second, 0));

    LogFile log = ReadLog(PathOf("log.csv").c_str());
    EXPECT_TRUE(log.crlfOnly) << "every line of log.csv ends CR LF";
    ASSERT_GT(log.lines.size(), firstLines);
    RowValues values = [](uint32_t) { return std::vector<double>{7.0}; };
    std::vector<std::string> firstRun(log.lines.begin(), log.lines.begin() + firstLines);
    std::vector<std::string> secondRun(log.lines.begin() + firstLines, log.lines.end());
    std::vector<std::string> firstRows = ExpectRunLines(firstRun, "LogID,ET,A,", 5, values);
    std::vector<std::string> secondRows = ExpectRunLines(secondRun, "LogID,ET,A,", 5, values);
    EXPECT_EQ(std::string(kBanner) + "LogID,ET,A,\n" + EchoOf(firstRows), ProgramOutput(first));
    EXPECT_EQ(std::string(kBanner) + "LogID,ET,A,\n" + EchoOf(secondRows), ProgramOutput(second));
}

// A run cut inside a row (a power cut): the next run's header starts a line
// of its own, the cut row left as it was.
TEST_F(LogFileTest, ARunAfterACutRowStartsItsHeaderOnANewLine) {
    const std::string cut = "LogID,ET,A,\r\n1, 0.00, 7.00, \r\n2, 0.1";
    WriteFile("log.csv", cut);
    WriteFile("config.txt", "A:100:1:x:1\n");
    WriteScenario("mem 100 1 const 7\nlatency 0\nearly on\n");
    Program *run = Start(kRegistered);
    ASSERT_NE(nullptr, run);
    ASSERT_TRUE(WaitForOutputPrefix(run, "5, "));
    ASSERT_TRUE(InterruptAndWait(run));
    EXPECT_TRUE(ExitedWith(run, 0));

    LogFile log = ReadLog(PathOf("log.csv").c_str());
    ASSERT_EQ(0u, log.bytes.find(cut + "\r\nLogID,ET,A,\r\n"));
    EXPECT_TRUE(log.crlfOnly);
    RowValues values = [](uint32_t) { return std::vector<double>{7.0}; };
    std::vector<std::string> lines(log.lines.begin() + 3, log.lines.end());
    std::vector<std::string> rows = ExpectRunLines(lines, "LogID,ET,A,", 5, values);
    EXPECT_EQ(std::string(kBanner) + "LogID,ET,A,\n" + EchoOf(rows), ProgramOutput(run));
}

TEST_F(LogFileTest, ASecondRunCannotOpenTheLogWhileTheFirstHoldsIt) {
    // Conforming reads: a row each 100 ms, so the first run's log stays small.
    WriteFile("config.txt", "A:100:1:x:1\n");
    WriteScenario("mem 100 1 const 7\nlatency 1\n");
    Program *first = Start(kRegistered);
    ASSERT_NE(nullptr, first);
    ASSERT_TRUE(WaitForOutputLine(first, "LogID,ET,A,"));

    Program *second = Start(kRegistered);
    ASSERT_NE(nullptr, second);
    ExpectFatalExit(second, kLogOpenMessage);

    ASSERT_TRUE(first->running) << "the first run goes on";
    ASSERT_TRUE(InterruptAndWait(first));
    EXPECT_TRUE(ExitedWith(first, 0));
    LogFile log = ReadLog(PathOf("log.csv").c_str());
    RowValues values = [](uint32_t) { return std::vector<double>{7.0}; };
    std::vector<std::string> rows = ExpectRunLog(log, "LogID,ET,A,", 1, values);
    EXPECT_EQ(std::string(kBanner) + "LogID,ET,A,\n" + EchoOf(rows), ProgramOutput(first));
}

TEST_F(LogFileTest, AFolderNamedLogCsvCannotBeOpened) {
    WriteFile("config.txt", "A:100:1:x:1\n");
    WriteScenario("mem 100 1 const 7\nlatency 0\nearly on\n");
    MakeFolder("log.csv");
    Program *run = Start(kRegistered);
    ASSERT_NE(nullptr, run);
    ExpectFatalExit(run, kLogOpenMessage);
    // Connected and then left as it is: no exchange, no close.
    ExpectCalls(ChannelSetupCalls(), ReadTraceCalls(PathOf("vecu-trace.txt").c_str()));
}

} // namespace
