// Every value in its own column, end to end: whatever the bus and the driver
// do (foreign frames let in, failed reads, an overflowing queue, late and lost
// replies, a silent ECU), a column shows its own parameter's value or its last
// one, in every row, and the console tells a lost cable and a silent ECU once,
// at the right time, and not in a normal run.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "e2e_harness.h"

namespace {

const char kTraceFile[] = "vecu-trace.txt";

// Each address holds a constant of its own, so that a value in another
// column shows in any row. Fuel is polled on even rows.
const char kConfig[] = "Speed:100:2:x:1\nTemp:102:1:x:1\nLoad:104:2:x:1\nFuel:106:1:x:2\n";
const char kHeader[] = "LogID,ET,Speed,Temp,Load,Fuel,";
const char kMemory[] =
    "mem 100 2 const 1111\nmem 102 1 const 22\nmem 104 2 const 3333\nmem 106 1 const 44\n";
const double kOwn[4] = {1111.0, 22.0, 3333.0, 44.0};

struct ColumnCase {
    const char *name;
    const char *faults;   // the scenario's lines beside the memory
    const char *waitLine; // a console line to wait for first, or null
    uint32_t rows;        // then the rows to wait for (after it), a multiple of 5
    std::vector<const char *> messages;
    // The state a message tells begins at this time of the run (s) and must
    // have lasted this long (s), for each message.
    std::vector<double> from;
    std::vector<double> lasting;
    // A column whose own value never comes (it stays 0.00), or -1.
    int neverColumn = -1;
};

void PrintTo(const ColumnCase &c, std::ostream *os) {
    *os << c.name;
}

const ColumnCase kColumnCases[] = {
    {"NormalRun", "latency 1\n", nullptr, 10, {}, {}, {}},
    // Conforming reads, each as soon as two frames are there: most hand
    // back only broadcasts, some of which look like positive replies.
    {"UnfilteredBroadcastsOnThreeIdentifiersAt200Hz",
     "latency 1\nnofilter\nbroadcast 7E9 5 03 63 12 34\nbroadcast 100 5 02 63 55\n"
     "broadcast 18DA07E8 5 03 63 9A BC\n",
     nullptr,
     40,
     {},
     {},
     {}},
    // The reply stays queued past the failed read: the wait for a late
    // reply takes it.
    {"OneFailedReadInFifty", "latency 1\nearly on\nreadfail 50\n", nullptr, 100, {}, {}, {}},
    {"OneFailedReadInFiftyThatTakesItsRecords",
     "latency 1\nearly on\nreadfail 50 07 records\n",
     nullptr,
     100,
     {},
     {},
     {}},
    {"EveryReply150MsLate", "latency 150\nearly on\n", nullptr, 5, {}, {}, {}},
    {"EveryFifthReplyDropped", "latency 1\nearly on\ndrop 5\n", nullptr, 20, {}, {}, {}},
    {"EveryThirdReadOverflows", "latency 1\nearly on\noverflow 3\n", nullptr, 60, {}, {}, {}},
    {"CableLostForOneAndAHalfSeconds",
     "latency 1\nearly on\nreadoutage 1000 1500 08\n",
     "The OP2.0 cable answers again",
     10,
     {kLostMessage, kCableBackMessage},
     {1.0, 2.5},
     {1.0, 0.0}},
    {"EcuSilentForThreeSeconds",
     "latency 1\nearly on\nsilent 1000 3000\n",
     "The ECU answers again",
     10,
     {kSilentMessage, kEcuBackMessage},
     {1.0, 4.0},
     {2.0, 0.0}},
    // Conforming reads of a slower and slower ECU: up to 99 ms the reply
    // comes within the exchange's read; later ones in the wait for a late
    // reply, which ends at the reply.
    {"Latency0", "latency 0\n", nullptr, 10, {}, {}, {}},
    {"Latency99", "latency 99\n", nullptr, 10, {}, {}, {}},
    {"Latency150", "latency 150\n", nullptr, 5, {}, {}, {}},
    {"Latency250", "latency 250\n", nullptr, 5, {}, {}, {}},
    {"Latency400", "latency 400\n", nullptr, 5, {}, {}, {}},
    {"Latency900", "latency 900\n", nullptr, 5, {}, {}, {}},
    {"JitterUpTo400PerAddress",
     "latency 0\njitter 100 400\njitter 102 400\njitter 104 400\njitter 106 400\n",
     nullptr,
     10,
     {},
     {},
     {}},
    // Load answers "wait" (7F 23 78) at once, its value at 1.5 s.
    {"ResponsePendingThenTheReplyAt1500Ms",
     "latency 1\npending 104 1500\n",
     nullptr,
     5,
     {},
     {},
     {}},
    // Fuel's negative reply comes only 2 ms after the next request is
    // written, before that request's own reply at 20 ms: it is not taken for
    // it. Fuel's exchanges get no reply, so Fuel is named.
    {"StaleNegativeAtTheNextRequest",
     "latency 20\nearly on\nnegative 106\nlate 106 2 write\n",
     "Error: Fuel (0x106) gets no reply - its column repeats its last value",
     5,
     {"Error: Fuel (0x106) gets no reply - its column repeats its last value\n"},
     {0.0},
     {2.0},
     3},
    // A driver whose writes fail at once while its reads wait out their
    // timeout with nothing: the cable, not the ECU. A request written just
    // before the outage is waited for its whole second by reads that come
    // back empty, which proves nothing either way; the failures count from
    // the next write, so the outage lasts three seconds to leave more than
    // one of them whenever it begins.
    {"WritesFailAndReadsComeBackEmpty",
     "latency 1\nearly on\nwriteoutage 1000 3000\n",
     "The OP2.0 cable answers again",
     10,
     {kLostMessage, kCableBackMessage},
     {1.0, 4.0},
     {1.0, 0.0}},
    // Named once; the ECU, which answers the others, is not.
    {"OneAddressNeverAnswers",
     "latency 1\nearly on\nnoreply 104\n",
     "Error: Load (0x104) gets no reply - its column repeats its last value",
     10,
     {"Error: Load (0x104) gets no reply - its column repeats its last value\n"},
     {0.0},
     {2.0},
     2},
};

// The values of a row, or empty when it is not a complete row.
std::vector<double> RowValuesOf(const std::string &row) {
    std::vector<double> values;
    size_t at = row.find(", ");
    at = at == std::string::npos ? at : row.find(", ", at + 2);
    while (at != std::string::npos && at + 2 < row.size()) {
        values.push_back(atof(row.c_str() + at + 2));
        at = row.find(", ", at + 2);
    }
    return values;
}

// The status of a traced call, from its "status=0xSS" at the end.
unsigned TracedStatus(const std::string &text) {
    size_t at = text.rfind("status=0x");
    return at == std::string::npos ? 0xFFu : (unsigned)strtoul(text.c_str() + at + 9, nullptr, 16);
}

// Whether a traced read handed back the ECU's final reply to a read request,
// positive or negative, by a status whose records the logger takes.
bool HandsBackAReply(const std::string &readText) {
    unsigned status = TracedStatus(readText);
    if (status != 0x00 && status != 0x09 && status != 0x12) {
        return false;
    }
    for (size_t at = 0;
         (at = readText.find("flags=0x0 size=12 data=00 00 07 E8 ", at)) != std::string::npos;) {
        at += 35;
        std::string bytes = readText.substr(at, 11); // "LL SS AA BB"
        if (bytes.compare(3, 2, "63") == 0 ||
            (bytes.compare(3, 5, "7F 23") == 0 && readText.compare(at + 12, 2, "78") != 0)) {
            return true;
        }
    }
    return false;
}

// One request outstanding at a time: after each write, the next write comes
// only once a read has handed back the reply or the receive queue has been
// emptied.
void ExpectOneRequestAtATime(const std::vector<TraceCall> &calls) {
    bool open = false;
    int exchanges = 0;
    for (const TraceCall &call : calls) {
        std::string name = CallName(call.text);
        if (name == "PassThruWriteMsgs") {
            ASSERT_FALSE(open) << "t=" << call.t << ": a request written while the one before "
                               << "had neither its reply nor the queue emptied";
            open = true;
            exchanges++;
        } else if (name == "PassThruReadMsgs" && HandsBackAReply(call.text)) {
            open = false;
        } else if (call.text.compare(0, 30, "PassThruIoctl ch=2 ioctl=0x08 ") == 0) {
            open = false;
        }
    }
    EXPECT_GT(exchanges, 0);
}

struct ColumnTest : E2eTest, testing::WithParamInterface<ColumnCase> {};

TEST_P(ColumnTest, EveryValueIsItsOwnParametersOrItsLastAndTheConsoleTellsTheTruth) {
    const ColumnCase &c = GetParam();
    WriteFile("config.txt", kConfig);
    WriteScenario(std::string(kMemory) + c.faults);
    Program *run = Start(kRegistered);
    ASSERT_NE(nullptr, run);
    uint32_t waitRow = c.rows;
    if (c.waitLine != nullptr) {
        ASSERT_TRUE(WaitForOutputLine(run, c.waitLine));
        TailNewLines(&run->output);
        // The echo just before it, then c.rows more.
        uint32_t last = 0;
        for (const std::string &line : run->output.lines) {
            last = RowId(line) != 0 ? RowId(line) : last;
        }
        waitRow = (last / 5 + 1) * 5 + c.rows / 5 * 5;
    }
    ASSERT_TRUE(WaitForOutputPrefix(run, (std::to_string(waitRow) + ", ").c_str()));
    ASSERT_TRUE(InterruptAndWait(run));

    EXPECT_TRUE(ExitedWith(run, 0));
    EXPECT_EQ("", ProgramErrors(run));
    std::vector<TraceCall> calls = ReadTraceCalls(PathOf(kTraceFile).c_str());
    ExpectChannelClosedLast(calls, "0x00");
    ExpectOneRequestAtATime(calls);

    LogFile log = ReadLog(PathOf("log.csv").c_str());
    ASSERT_TRUE(log.crlfOnly);
    ASSERT_GE(log.lines.size(), (size_t)waitRow + 1);
    EXPECT_EQ(kHeader, log.lines[0]);
    std::vector<std::string> rows(log.lines.begin() + 1, log.lines.end());
    std::vector<double> last(4, 0.0);
    size_t own = 0;
    for (size_t i = 0; i < rows.size(); i++) {
        ASSERT_TRUE(IsCompleteRow(rows[i], 4)) << rows[i];
        ASSERT_EQ(i + 1, RowId(rows[i]));
        std::vector<double> values = RowValuesOf(rows[i]);
        for (size_t column = 0; column < 4; column++) {
            ASSERT_TRUE(values[column] == kOwn[column] || values[column] == last[column])
                << "row " << i + 1 << ", column " << column + 1 << ": " << rows[i];
            own += values[column] == kOwn[column] ? 1 : 0;
            last[column] = values[column];
        }
    }
    std::vector<double> lastOwn(kOwn, kOwn + 4);
    if (c.neverColumn >= 0) {
        lastOwn[(size_t)c.neverColumn] = 0.0;
    }
    EXPECT_EQ(lastOwn, last) << "the last row: " << rows.back();
    // Far more values read than carried.
    EXPECT_GT(own, rows.size() * 4 / 2);

    std::vector<PlacedLine> told =
        LinesAmongEcho(ProgramOutput(run), std::string(kBanner) + kHeader + "\n", rows);
    ASSERT_EQ(c.messages.size(), told.size()) << ProgramOutput(run).substr(0, 2000);
    // The scenario's times count from the virtual ECU's start, ET from the
    // first row's: the first request, written just after row 1 began, ties
    // the two. However slow the set-up between them, the offset places the
    // state on the rows' clock (a little early, never late).
    double offset = 0.0;
    for (const TraceCall &call : calls) {
        if (CallName(call.text) == "PassThruWriteMsgs") {
            offset = call.t / 1000.0 - RowElapsed(rows[0]);
            break;
        }
    }
    for (size_t i = 0; i < told.size(); i++) {
        EXPECT_EQ(c.messages[i], told[i].line);
        // The state began within the last row begun before it.
        uint32_t since = 1;
        while (since < rows.size() && RowElapsed(rows[since]) < c.from[i] - offset) {
            since++;
        }
        ExpectToldAfter(told[i], rows, since, c.lasting[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, ColumnTest, testing::ValuesIn(kColumnCases),
                         [](const testing::TestParamInfo<ColumnCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
