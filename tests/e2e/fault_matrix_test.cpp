// Faults around the logger, end to end: the cable pulled mid-run, other
// ECUs' broadcasts on the bus, a library that reports nonsense counts,
// replies that land in a later exchange, hostile config.txt files and a
// cluttered registration folder. Whatever the fault, the run must neither
// crash nor hang, log.csv must hold only complete rows, and Ctrl+C must
// still end the run in order with status 0.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e_harness.h"
#include "registration_file.h"

namespace {

// A quick ECU: replies at once, and reads return as soon as one is there.
const char kQuickReads[] = "latency 0\nearly on\n";
const char kTraceFile[] = "vecu-trace.txt";

// ---- Helpers

// The trace's calls; a scenario line the virtual ECU ignored would leave the
// case testing something other than it says, so that fails here.
std::vector<TraceCall> ReadCheckedTrace(const std::string &path) {
    bool exists = false;
    std::string text = ReadWholeFile(path.c_str(), &exists);
    EXPECT_TRUE(exists) << "no trace: the virtual ECU was not loaded";
    size_t ignored = text.find(": ignored: ");
    EXPECT_EQ(std::string::npos, ignored)
        << "vecu.txt has a line the virtual ECU ignored: "
        << text.substr(ignored == std::string::npos ? 0 : ignored, 120);
    return ReadTraceCalls(path.c_str());
}

// Ended by its own return with status 0, nothing on stderr (where the
// sanitizers report), and the channel closed last: disconnect, then close.
void ExpectOrderlyEnd(const Program *run, const std::vector<TraceCall> &calls,
                      const char *closeStatus = "0x00") {
    EXPECT_TRUE(ExitedWith(run, 0));
    EXPECT_EQ("", ProgramErrors(run));
    ExpectChannelClosedLast(calls, closeStatus);
}

// The write of a read request, with the count the library reported.
std::string CountedWriteCall(uint32_t address, int size, unsigned long reported) {
    return CallText(RequestWrite(address, size, reported));
}

// A read asking for asked records, reporting reported, handing back replies.
std::string CountedReadCall(unsigned long asked, unsigned long reported,
                            const std::vector<std::string> &replies, unsigned status) {
    return CallText(RepliesRead(replies, status, asked, (long)reported));
}

// ---- The cable pulled in the middle of a run

// A and B on every row, C on even rows: writes 1 and 2 are row 1, 3 to 5
// row 2, 6 and 7 row 3.
const char kPullConfig[] = "A:100:1:x:1\nB:102:2:x,4,/:1\nC:104:1:x,40,-:2\n";
const char kPullMemory[] = "mem 100 1 const 7\nmem 102 2 const 1000\nmem 104 1 const 100\n";

struct Polled {
    uint32_t address;
    int size;
    uint32_t rate;
    const char *reply;
    double value;
};

const Polled kPullParameters[] = {{0x100, 1, 1, "02 63 07", 7.0},
                                  {0x102, 2, 1, "03 63 03 E8", 250.0},
                                  {0x104, 1, 2, "02 63 64", 60.0}};

// Once pulled, every call fails before it touches its records: the write
// shows no record, the read no count.
const char kPulledWrite[] = "PassThruWriteMsgs ch=2 num=1 timeout=100 -> status=0x08";
const char kPulledRead[] = "PassThruReadMsgs ch=2 num=2 timeout=100 -> status=0x08";

struct PulledRun {
    std::vector<std::vector<double>> values; // by row, from row 1
    std::vector<std::string> calls;
    bool pulled;
    uint32_t firstFailedRow; // the row in which the calls began to fail
};

// The rows and calls a run of this many rows must make when the cable goes
// at write pullAfter + 1: the exchanges fail from there, and every column
// keeps what it read before.
PulledRun ModelPulledRun(unsigned pullAfter, size_t rows) {
    PulledRun run;
    run.firstFailedRow = 0;
    run.calls = ChannelSetupCalls();
    std::vector<double> last(3, 0.0);
    unsigned writes = 0;
    for (uint32_t row = 1; row <= rows; row++) {
        for (size_t i = 0; i < 3; i++) {
            const Polled &p = kPullParameters[i];
            if (row % p.rate != 0) {
                continue;
            }
            if (writes < pullAfter) {
                run.calls.push_back(WriteCall(p.address, p.size));
                run.calls.push_back(ReadCall({p.reply}, 0x00));
                last[i] = p.value;
            } else {
                // The write failed, so no reply is waited for: the read, the
                // queue emptied.
                run.calls.push_back(kPulledWrite);
                run.calls.push_back(kPulledRead);
                run.calls.push_back(ClearReceiveCall(0x08));
                run.firstFailedRow = run.firstFailedRow == 0 ? row : run.firstFailedRow;
            }
            writes++;
        }
        run.values.push_back(last);
    }
    run.pulled = writes > pullAfter;
    const char *status = run.pulled ? "0x08" : "0x00";
    run.calls.push_back(std::string("PassThruDisconnect ch=2 -> status=") + status);
    run.calls.push_back(std::string("PassThruClose dev=1 -> status=") + status);
    return run;
}

struct PullCase {
    const char *name;
    unsigned pullAfter;
};

const PullCase kPullCases[] = {
    {"BetweenAAndBOfRow3", 6},     // row 3 keeps A's fresh value, carries B
    {"AtTheStartOfRow3", 5},       // rows 3 on carry everything
    {"BeforeTheFirstExchange", 0}, // nothing is ever read: 0.00 throughout
};

struct FaultCablePullTest : E2eTest, testing::WithParamInterface<PullCase> {};

TEST_P(FaultCablePullTest, RowsGoOnWithTheLastValuesAndTheCloseIsStillCalled) {
    const PullCase &c = GetParam();
    WriteFile("config.txt", kPullConfig);
    WriteScenario(std::string(kPullMemory) + kQuickReads + "pull " + std::to_string(c.pullAfter) +
                  "\n");
    Program *run = Start(kRegistered);
    ASSERT_NE(nullptr, run);
    // Twenty failed writes: the run has gone two seconds past the pull.
    ASSERT_TRUE(WaitForCalls(run, "PassThruWriteMsgs", (int)c.pullAfter + 20));
    ASSERT_TRUE(run->running) << "the run goes on after the pull";
    ASSERT_TRUE(InterruptAndWait(run));

    std::vector<TraceCall> calls = ReadCheckedTrace(PathOf(kTraceFile));
    ExpectOrderlyEnd(run, calls, "0x08");
    LogFile log = ReadLog(PathOf("log.csv").c_str());
    ASSERT_GE(log.lines.size(), 2u);
    PulledRun model = ModelPulledRun(c.pullAfter, log.lines.size() - 1);
    ASSERT_TRUE(model.pulled);
    RowValues values = [&model](uint32_t row) { return model.values[row - 1]; };
    std::vector<std::string> rows = ExpectRunLog(log, "LogID,ET,A,B,C,", 3, values);
    // The loss is told once, after the row in which the calls had failed for
    // a second.
    std::vector<PlacedLine> told =
        LinesAmongEcho(ProgramOutput(run), std::string(kBanner) + "LogID,ET,A,B,C,\n", rows);
    ASSERT_EQ(1u, told.size());
    EXPECT_EQ(kLostMessage, told[0].line);
    ExpectToldAfter(told[0], rows, model.firstFailedRow, 1.0);
    ExpectCalls(model.calls, calls);
}

INSTANTIATE_TEST_SUITE_P(Pulls, FaultCablePullTest, testing::ValuesIn(kPullCases),
                         [](const testing::TestParamInfo<PullCase> &info) {
                             return std::string(info.param.name);
                         });

// ---- Other ECUs on the bus

using FaultBusTrafficTest = E2eTest;

// Broadcasts every 1 to 3 ms that look like positive replies, from
// identifiers one bit or one step from the reply identifier, the request
// identifier and a 29-bit one. A read that let them in would take them, with
// return-early reads at once, instead of the reply: the columns would show
// 255, 4660, 0, 17, 1 or 65535.
const char kBroadcasts[] = "broadcast 7E9 1 02 63 FF\n"
                           "broadcast 7E0 1 03 63 12 34\n"
                           "broadcast 6E8 2 04 63 12 34\n"
                           "broadcast 0E8 1 02 63 11\n"
                           "broadcast 18DAF1E8 3 03 63 00 01\n"
                           "broadcast 7EF 2 03 63 FF FF\n";

TEST_F(FaultBusTrafficTest, BroadcastsNeverReachTheValuesWhichAreTheEcusOwnInTheirColumns) {
    WriteFile("config.txt", "A:100:1:x:1\nB:1B0:2:x:1\nC:2000:1:x:1\nD:ABCDEF:2:x:2\n");
    WriteScenario(std::string("mem 100 1 const 7\nmem 1B0 2 const 1000\nmem 2000 1 const 42\n"
                              "mem ABCDEF 2 const 513\n") +
                  kBroadcasts + kQuickReads);
    Program *run = Start(kRegistered);
    ASSERT_NE(nullptr, run);
    ASSERT_TRUE(WaitForOutputPrefix(run, "15, "));
    ASSERT_TRUE(InterruptAndWait(run));

    std::vector<TraceCall> calls = ReadCheckedTrace(PathOf(kTraceFile));
    ExpectOrderlyEnd(run, calls);
    // D, on even rows, shows 0.00 until row 2.
    RowValues values = [](uint32_t row) {
        return std::vector<double>{7.0, 1000.0, 42.0, row >= 2 ? 513.0 : 0.0};
    };
    LogFile log = ReadLog(PathOf("log.csv").c_str());
    std::vector<std::string> rows = ExpectRunLog(log, "LogID,ET,A,B,C,D,", 15, values);
    EXPECT_EQ(std::string(kBanner) + "LogID,ET,A,B,C,D,\n" + EchoOf(rows), ProgramOutput(run));
    // Every read hands back exactly its own reply: no broadcast, ever.
    RowCalls ownReplies = [](uint32_t row) {
        std::vector<std::string> made = {WriteCall(0x100, 1),  ReadCall({"02 63 07"}, 0x00),
                                         WriteCall(0x1B0, 2),  ReadCall({"03 63 03 E8"}, 0x00),
                                         WriteCall(0x2000, 1), ReadCall({"02 63 2A"}, 0x00)};
        if (row % 2 == 0) {
            made.push_back(WriteCall(0xABCDEF, 2));
            made.push_back(ReadCall({"03 63 02 01"}, 0x00));
        }
        return made;
    };
    ExpectCalls(RunCalls(rows.size(), ownReplies), calls);
}

// ---- A library that reports nonsense counts

enum Report { kTrueCount, kOneMore, kMaxCount };

const unsigned long kReportedMax = 0xFFFFFFFFUL;

const char *ReportWord(Report report) {
    return report == kOneMore ? "more" : report == kMaxCount ? "max" : "off";
}

struct BadCountCase {
    const char *name;
    Report write;
    Report read;
};

const BadCountCase kBadCountCases[] = {
    {"ReadMore", kTrueCount, kOneMore},  {"ReadMax", kTrueCount, kMaxCount},
    {"WriteMore", kOneMore, kTrueCount}, {"WriteMax", kMaxCount, kTrueCount},
    {"BothMore", kOneMore, kOneMore},    {"BothMax", kMaxCount, kMaxCount},
};

struct FaultBadCountTest : E2eTest, testing::WithParamInterface<BadCountCase> {};

// B never gets a reply and is read right after A: had the program looked at
// records it did not prepare for B's read, such as those the library
// claims beyond what it handed back, B would show A's 7.
TEST_P(FaultBadCountTest, RowsStayCompleteAndValuesRightOrCarried) {
    const BadCountCase &c = GetParam();
    WriteFile("config.txt", "A:100:1:x:1\nB:102:2:x:1\nC:104:2:x:1\n");
    WriteScenario(std::string("mem 100 1 const 7\nnoreply 102\nmem 104 2 const 1000\n") +
                  kQuickReads + "badcount write " + ReportWord(c.write) + "\nbadcount read " +
                  ReportWord(c.read) + "\n");
    Program *run = Start(kRegistered);
    ASSERT_NE(nullptr, run);
    ASSERT_TRUE(WaitForOutputPrefix(run, "5, "));
    ASSERT_TRUE(InterruptAndWait(run));

    std::vector<TraceCall> calls = ReadCheckedTrace(PathOf(kTraceFile));
    ExpectOrderlyEnd(run, calls);
    RowValues values = [](uint32_t) { return std::vector<double>{7.0, 0.0, 1000.0}; };
    LogFile log = ReadLog(PathOf("log.csv").c_str());
    std::vector<std::string> rows = ExpectRunLog(log, "LogID,ET,A,B,C,", 5, values);
    // B is named once, after row 3 at the latest: its misses have lasted
    // two seconds while A and C answer.
    EXPECT_EQ(std::string(kBanner) + "LogID,ET,A,B,C,\n" +
                  "Error: B (0x102) gets no reply - its column repeats its last value\n" +
                  EchoOf(rows),
              ProgramOutput(run));

    // The write's count plus one, at most 10, is what the read asks for.
    unsigned long written = c.write == kOneMore ? 2 : c.write == kMaxCount ? kReportedMax : 1;
    unsigned long asked = (written > 9 ? 9 : written) + 1;
    auto reported = [&c](unsigned long asking, unsigned long got) {
        return c.read == kOneMore ? asking + 1 : c.read == kMaxCount ? kReportedMax : got;
    };
    RowCalls counted = [&](uint32_t) {
        return std::vector<std::string>{
            CountedWriteCall(0x100, 1, written),
            CountedReadCall(asked, reported(asked, 1), {"02 63 07"}, 0x00),
            CountedWriteCall(0x102, 2, written),
            CountedReadCall(asked, reported(asked, 0), {}, 0x10),
            // The wait for a late reply: one record, for the rest of the second.
            CallText(RepliesRead({}, 0x10, 1, (long)reported(1, 0), 900)),
            ClearReceiveCall(),
            CountedWriteCall(0x104, 2, written),
            CountedReadCall(asked, reported(asked, 1), {"03 63 03 E8"}, 0x00),
            // Right after B's miss, C's reply came at once: it counts only
            // when no other follows within a deadline.
            CallText(RepliesRead({}, 0x10, 1, (long)reported(1, 0), 100)),
        };
    };
    ExpectCalls(RunCalls(rows.size(), counted), calls);
}

INSTANTIATE_TEST_SUITE_P(Counts, FaultBadCountTest, testing::ValuesIn(kBadCountCases),
                         [](const testing::TestParamInfo<BadCountCase> &info) {
                             return std::string(info.param.name);
                         });

// ---- Every reply late

using FaultLateReplyTest = E2eTest;

// Conforming reads: each waits its full 100 ms for two records. Every reply
// comes 151 ms after the first read of its request began, so after that read
// has given up however late it began, and within the wait for a late reply
// after it. So each reply is its own request's, and every column shows its
// own value from row 1.
TEST_F(FaultLateReplyTest, EachLateReplyIsTakenByItsOwnExchange) {
    WriteFile("config.txt", "A:100:1:x:1\nB:102:1:x:1\nC:104:1:x:1\n");
    WriteScenario("mem 100 1 const 11\nmem 102 1 const 22\nmem 104 1 const 33\n"
                  "late 100 150 read\nlate 102 150 read\nlate 104 150 read\nlatency 1\n");
    Program *run = Start(kRegistered);
    ASSERT_NE(nullptr, run);
    ASSERT_TRUE(WaitForCalls(run, "PassThruWriteMsgs", 12)); // four rows
    ASSERT_TRUE(InterruptAndWait(run));

    std::vector<TraceCall> calls = ReadCheckedTrace(PathOf(kTraceFile));
    ExpectOrderlyEnd(run, calls);
    RowValues values = [](uint32_t) { return std::vector<double>{11.0, 22.0, 33.0}; };
    LogFile log = ReadLog(PathOf("log.csv").c_str());
    std::vector<std::string> rows = ExpectRunLog(log, "LogID,ET,A,B,C,", 4, values);
    EXPECT_EQ(std::string(kBanner) + "LogID,ET,A,B,C,\n" + EchoOf(rows), ProgramOutput(run));
    RowCalls ownReplies = [](uint32_t) {
        std::vector<std::string> made;
        const char *const replies[3] = {"02 63 0B", "02 63 16", "02 63 21"};
        for (uint32_t i = 0; i < 3; i++) {
            made.push_back(WriteCall(0x100 + 2 * i, 1));
            made.push_back(ReadCall({}, 0x10));
            made.push_back(LateReadCall({replies[i]}, 0x00));
            made.push_back(ClearReceiveCall());
        }
        return made;
    };
    ExpectCalls(RunCalls(rows.size(), ownReplies), calls);
}

// ---- Hostile config.txt files

// The column names of a config.txt: one per line that is neither empty nor
// starts with "#" (CR LF reads as LF; the last line may lack its end; the
// file ends at its first Ctrl+Z, 0x1A). A line's text ends at a NUL byte. A
// name is the line's first field between runs of ":", its first 254
// characters; a line without any field keeps the name before it.
std::vector<std::string> EntryNames(const std::string &file) {
    std::string text = file.substr(0, file.find('\x1A'));
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        if (text[i] == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += text[i];
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    std::vector<std::string> names;
    std::string name;
    for (const std::string &whole : lines) {
        if (whole.empty() || whole[0] == '#') {
            continue;
        }
        std::string entry = whole.substr(0, whole.find('\0'));
        size_t start = entry.find_first_not_of(':');
        if (start != std::string::npos) {
            std::string field = entry.substr(start, entry.find(':', start) - start);
            name = field.substr(0, 254);
        }
        names.push_back(name);
    }
    return names;
}

// 16 KiB from a fixed seed (xorshift32): the same bytes on every run, with
// NULs, CRs and ":" among them. A 0x1A would end the file (at byte 141 of
// these), so it is written as 0x1B and the whole 16 KiB is read; the end
// mark has a case of its own.
std::string GarbageConfig() {
    uint32_t state = 0x4B455354;
    std::string text;
    for (int i = 0; i < 16384; i++) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        char byte = (char)(state >> 24);
        text += byte == '\x1A' ? '\x1B' : byte;
    }
    return text;
}

// A NUL ends the line's text where it stands, as in any C text: the fields
// after it keep the line before's values, the rate its default of 1. ("\0"
// and "4" stay apart: "\04" would be one byte.)
std::string NulConfig() {
    const char text[] = "First:100:1:x,2,*:1\n"
                        "N\0ame:102:2:x:3\n"
                        "\0Lead:102:1:x:1\n"
                        "Expr:104:1:x,3,*\0,100,+:1\n"
                        "Addr:10\0"
                        "4:1:x:1\n"
                        "\0\n" // nothing at all: the line before's values
                        "Rate:106:1:x:\0"
                        "3\n";
    return std::string(text, sizeof text - 1);
}

// Ctrl+Z, the DOS end-of-file mark: nothing after it is read, not even the
// rest of its line.
std::string DosEndOfFileConfig() {
    return "A:100:1:x:1\r\nB:102:1:x,2,*:1\r\n\x1A\r\nC:104:1:x:1\r\n";
}

std::string LineOf(const std::string &head, char fill, const std::string &tail, size_t length) {
    return head + std::string(length - head.size() - tail.size(), fill) + tail;
}

// Lines of 100,000 characters: read whole, so that what follows one is
// never taken for a line of its own; a name and an expression keep their
// first 254 characters (E's "+1000" lies beyond them). The line ends mix LF
// and CR LF: a CR LF alone is an empty line, and G's expression is "x".
std::string LongLineConfig() {
    return LineOf("#", 'c', "", 100000) + "\n" + LineOf("", 'L', ":100:1:x:1", 100000) + "\r\n" +
           LineOf("E:102:1:x,2,*", ',', "1000,+:1", 100000) + "\n" +
           LineOf("F:104:1:x:1:", '9', "", 100000) + "\n\r\nG:106:1:x\r\n";
}

const int kManyEntries = 10000;

std::string ManyEntriesConfig() {
    std::string text;
    char line[64];
    for (int i = 0; i < kManyEntries; i++) {
        snprintf(line, sizeof line, "P%d:%X:1:x:1\n", i + 1, 0x100 + i % 8);
        text += line;
    }
    return text;
}

std::string SeparatorsConfig() {
    return "S:100:1:,,,,:1\nT:102:1:x:1\nU:104:1:,:1\nV:106:1:" + std::string(300, ',') + ":1\n";
}

std::string WideAddressConfig() {
    return "Wide:1000100:1:x:1\nTop:FF0001A2:2:x:1\nEdge:FFFFFF:1:x:1\nNext:0x1000000:1:x:1\n";
}

std::vector<double> ZeroValues(uint32_t, size_t entries) {
    return std::vector<double>(entries, 0.0);
}

struct ConfigCase {
    const char *name;
    std::string (*config)();
    size_t entries; // known beforehand, to check the counting rule too
    const char *scenario;
    int waitWrites; // writes to wait for; 0: until row 5 is echoed
    std::vector<double> (*values)(uint32_t row, size_t entries);
    // The console between the banner and the header; null: not looked at.
    const char *messages;
    // The calls of a row; null: the trace is only checked for its end.
    std::vector<std::string> (*rowCalls)(uint32_t row);
};

std::vector<std::string> Exchange(uint32_t address, int size, const char *reply) {
    return {WriteCall(address, size), ReadCall({reply}, 0x00)};
}

std::vector<std::string> Exchanges(const std::vector<std::vector<std::string>> &parts) {
    std::vector<std::string> calls;
    for (const std::vector<std::string> &part : parts) {
        calls.insert(calls.end(), part.begin(), part.end());
    }
    return calls;
}

std::vector<double> NulValues(uint32_t, size_t) {
    return {14.0, 14.0, 14.0, 15.0, 9.0, 9.0, 4.0};
}

std::vector<std::string> NulCalls(uint32_t) {
    return Exchanges({Exchange(0x100, 1, "02 63 07"), Exchange(0x100, 1, "02 63 07"),
                      Exchange(0x100, 1, "02 63 07"), Exchange(0x104, 1, "02 63 05"),
                      Exchange(0x10, 1, "02 63 03"), Exchange(0x10, 1, "02 63 03"),
                      Exchange(0x106, 1, "02 63 04")});
}

std::vector<double> DosEndOfFileValues(uint32_t, size_t) {
    return {7.0, 18.0};
}

std::vector<std::string> DosEndOfFileCalls(uint32_t) {
    return Exchanges({Exchange(0x100, 1, "02 63 07"), Exchange(0x102, 1, "02 63 09")});
}

std::vector<double> LongLineValues(uint32_t, size_t) {
    return {7.0, 18.0, 5.0, 4.0};
}

// The four exchanges at 100, 102, 104 and 106 of a one-byte memory of 7, 9,
// 5 and 4.
std::vector<std::string> FourByteCalls(uint32_t) {
    return Exchanges({Exchange(0x100, 1, "02 63 07"), Exchange(0x102, 1, "02 63 09"),
                      Exchange(0x104, 1, "02 63 05"), Exchange(0x106, 1, "02 63 04")});
}

const char kFourBytes[] = "mem 100 1 const 7\nmem 102 1 const 9\nmem 104 1 const 5\n"
                          "mem 106 1 const 4\nlatency 0\nearly on\n";

// P1 to P10000 cycle through 100..107, which hold 10, 20, ... 80.
const char kEightBytes[] = "mem 100 1 const 10\nmem 101 1 const 20\nmem 102 1 const 30\n"
                           "mem 103 1 const 40\nmem 104 1 const 50\nmem 105 1 const 60\n"
                           "mem 106 1 const 70\nmem 107 1 const 80\nlatency 0\nearly on\n";

std::vector<double> ManyEntriesValues(uint32_t, size_t) {
    std::vector<double> values;
    for (int i = 0; i < kManyEntries; i++) {
        values.push_back(10.0 * (i % 8 + 1));
    }
    return values;
}

std::vector<std::string> ManyEntriesCalls(uint32_t) {
    static const char *const replies[8] = {"02 63 0A", "02 63 14", "02 63 1E", "02 63 28",
                                           "02 63 32", "02 63 3C", "02 63 46", "02 63 50"};
    std::vector<std::string> calls;
    for (int i = 0; i < kManyEntries; i++) {
        calls.push_back(WriteCall(0x100 + i % 8, 1));
        calls.push_back(ReadCall({replies[i % 8]}, 0x00));
    }
    return calls;
}

std::vector<double> SeparatorsValues(uint32_t, size_t) {
    return {0.0, 9.0, 0.0, 0.0};
}

std::vector<double> WideAddressValues(uint32_t, size_t) {
    return {7.0, 1000.0, 3.0, 1.0};
}

std::vector<std::string> WideAddressCalls(uint32_t) {
    return Exchanges({Exchange(0x000100, 1, "02 63 07"), Exchange(0x0001A2, 2, "03 63 03 E8"),
                      Exchange(0xFFFFFF, 1, "02 63 03"), Exchange(0x000000, 1, "02 63 01")});
}

const char kWideAddressMessages[] =
    "Error: Address 1000100 of Wide is above FFFFFF: 000100 is read\n"
    "Error: Address FF0001A2 of Top is above FFFFFF: 0001A2 is read\n"
    "Error: Address 1000000 of Next is above FFFFFF: 000000 is read\n";

const ConfigCase kConfigCases[] = {
    // No memory: every request gets a negative reply, whatever its address
    // and size, so every column stays 0.00. The count is the rule's for these
    // bytes, kept to notice a change of the generator.
    {"BinaryGarbage", GarbageConfig, 73, kQuickReads, 0, ZeroValues, nullptr, nullptr},
    {"NulBytes", NulConfig, 7,
     "mem 100 1 const 7\nmem 102 1 const 9\nmem 104 1 const 5\nmem 10 1 const 3\n"
     "mem 106 1 const 4\nlatency 0\nearly on\n",
     0, NulValues, "", NulCalls},
    {"DosEndOfFile", DosEndOfFileConfig, 2, kFourBytes, 0, DosEndOfFileValues, "",
     DosEndOfFileCalls},
    {"HundredThousandCharacterLines", LongLineConfig, 4, kFourBytes, 0, LongLineValues, "",
     FourByteCalls},
    // A row is 10,000 exchanges: stop in the third.
    {"TenThousandEntries", ManyEntriesConfig, kManyEntries, kEightBytes, 2 * kManyEntries + 1,
     ManyEntriesValues, "", ManyEntriesCalls},
    // An expression without an item leaves the stack empty: 0.00, though
    // the reply came.
    {"ExpressionOfOnlySeparators", SeparatorsConfig, 4, kFourBytes, 0, SeparatorsValues, "",
     FourByteCalls},
    // The request's address field has 24 bits: the low ones are read, and
    // said so.
    {"AddressAboveFFFFFF", WideAddressConfig, 4,
     "mem 100 1 const 7\nmem 1A2 2 const 1000\nmem FFFFFF 1 const 3\nmem 0 1 const 1\n"
     "latency 0\nearly on\n",
     0, WideAddressValues, kWideAddressMessages, WideAddressCalls},
};

struct FaultConfigFileTest : E2eTest, testing::WithParamInterface<ConfigCase> {};

TEST_P(FaultConfigFileTest, TheHeaderHasAColumnPerEntryAndEveryRowIsComplete) {
    const ConfigCase &c = GetParam();
    std::string config = c.config();
    std::vector<std::string> names = EntryNames(config);
    ASSERT_EQ(c.entries, names.size()) << "entries by the counting rule";
    WriteFile("config.txt", config);
    WriteScenario(c.scenario);
    Program *run = Start(kRegistered);
    ASSERT_NE(nullptr, run);
    if (c.waitWrites > 0) {
        ASSERT_TRUE(WaitForCalls(run, "PassThruWriteMsgs", c.waitWrites));
    } else {
        ASSERT_TRUE(WaitForOutputPrefix(run, "5, "));
    }
    ASSERT_TRUE(InterruptAndWait(run));

    std::vector<TraceCall> calls = ReadCheckedTrace(PathOf(kTraceFile));
    ExpectOrderlyEnd(run, calls);
    std::string header = "LogID,ET,";
    for (const std::string &name : names) {
        header += name + ",";
    }
    size_t entries = names.size();
    RowValues values = [&c, entries](uint32_t row) { return c.values(row, entries); };
    LogFile log = ReadLog(PathOf("log.csv").c_str());
    std::vector<std::string> rows = ExpectRunLog(log, header, c.waitWrites > 0 ? 3 : 5, values);
    if (c.messages != nullptr) {
        ExpectSameText(std::string(kBanner) + c.messages + header + "\n" + EchoOf(rows),
                       ProgramOutput(run), "the console");
    }
    if (c.rowCalls != nullptr) {
        ExpectCalls(RunCalls(rows.size(), c.rowCalls), calls);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FaultConfigFileTest, testing::ValuesIn(kConfigCases),
                         [](const testing::TestParamInfo<ConfigCase> &info) {
                             return std::string(info.param.name);
                         });

// ---- A cluttered registration folder

using FaultRegistrationTest = E2eTest;

// The harness registers the virtual ECU as HOME/.passthru/vecu.json, HOME
// being "home" in the test's folder, when Start runs. The files here sort
// before it and are in place first. Each one that could be taken for the
// device names a library that is not there, so taking it ends the run with
// the library message.
TEST_F(FaultRegistrationTest, TheRightLibraryIsLoadedPastBrokenAndForeignFiles) {
    if (OnWine()) {
        GTEST_SKIP() << "Linux only: under Wine the library is registered in the registry";
    }
    std::string wrong = PathOf("no-such-folder/libwrong.so");
    MakeFolder("home");
    MakeFolder("home/.passthru");
    WriteFile("home/.passthru/0-wrong.txt", RegistrationJson(kCableVendor, kCableName, wrong));
    WriteFile("home/.passthru/a-empty.json", "");
    WriteFile("home/.passthru/b-bad.json", "{\"NAME\": ");
    WriteFile("home/.passthru/b-field-missing.json", std::string("{\"NAME\": \"") + kCableName +
                                                         "\", \"FUNCTION_LIB\": \"" + wrong +
                                                         "\"}\n");
    WriteFile("home/.passthru/b-other-device.json",
              RegistrationJson("Other Inc.", "Other Cable", wrong));
    MakeFolder("home/.passthru/c-dir.json");
    std::string dangling = PathOf("home/.passthru/d-link.json");
    ASSERT_EQ(0, symlink(PathOf("home/.passthru/no-such-file.json").c_str(), dangling.c_str()));
    // Mode 000 keeps the file from any reader but root, and these tests run
    // as root here: root reads it, so it registers the device only for other
    // users, who must pass it over as unreadable.
    std::string locked = "home/.passthru/e-locked.json";
    WriteFile(locked.c_str(), geteuid() == 0 ? RegistrationJson("Other Inc.", "Other Cable", wrong)
                                             : RegistrationJson(kCableVendor, kCableName, wrong));
    ASSERT_EQ(0, chmod(PathOf(locked.c_str()).c_str(), 0));
    // Unreadable for root too: it opens, but its read fails (EIO at offset 0).
    std::string failing = PathOf("home/.passthru/e-read-error.json");
    ASSERT_EQ(0, symlink("/proc/self/mem", failing.c_str()));

    WriteFile("config.txt", "A:100:1:x:1\n");
    WriteScenario(std::string("mem 100 1 const 7\n") + kQuickReads);
    Program *run = Start(kRegistered);
    ASSERT_NE(nullptr, run);
    ASSERT_TRUE(WaitForOutputPrefix(run, "5, "));
    ASSERT_TRUE(InterruptAndWait(run));

    std::vector<TraceCall> calls = ReadCheckedTrace(PathOf(kTraceFile));
    ExpectOrderlyEnd(run, calls);
    LogFile log = ReadLog(PathOf("log.csv").c_str());
    RowValues values = [](uint32_t) { return std::vector<double>{7.0}; };
    std::vector<std::string> rows = ExpectRunLog(log, "LogID,ET,A,", 5, values);
    EXPECT_EQ(std::string(kBanner) + "LogID,ET,A,\n" + EchoOf(rows), ProgramOutput(run));
    RowCalls quick = [](uint32_t) { return Exchange(0x100, 1, "02 63 07"); };
    ExpectCalls(RunCalls(rows.size(), quick), calls);
}

} // namespace
