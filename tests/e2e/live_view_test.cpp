// kestrune-report --live beside the logger: the rows on the event stream
// against log.csv as written, across runs and a replaced file; the logger's
// log and trace as without it; requests refused or bounded; the end.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <nlohmann/json.hpp>

#include "e2e_harness.h"
#include "file_bytes.h"
#include "live_client.h"

namespace {

using nlohmann::json;

// Waits for an event are bounded by this; a slow machine gets it all.
const int kEventWaitMs = 20000;

// What a page would have been given: the runs and their rows, in order.
struct LiveRecord {
    std::vector<std::vector<std::string>> names; // by run, from 1
    std::vector<std::vector<std::vector<double>>> rows;
    std::vector<std::string> states; // each status's state, in order
    json lastStatus;
    bool helloSeen = false;
    std::string problem; // the first thing out of order
};

void Take(LiveRecord *record, const SseEvent &event) {
    json data = json::parse(event.data, nullptr, false);
    if (data.is_discarded()) {
        record->problem = record->problem.empty() ? "not JSON: " + event.data : record->problem;
        return;
    }
    if (event.name == "hello") {
        record->helloSeen = data["version"] == 1;
    } else if (event.name == "run") {
        size_t number = data["run"].get<size_t>();
        if (number != record->names.size() + 1 && record->problem.empty()) {
            record->problem = "run " + std::to_string(number) + " after " +
                              std::to_string(record->names.size()) + " runs";
        }
        record->names.resize(number);
        record->rows.resize(number);
        record->names[number - 1] = data["names"].get<std::vector<std::string>>();
        record->rows[number - 1].clear();
    } else if (event.name == "rows") {
        size_t number = data["run"].get<size_t>();
        if (number != record->rows.size() && record->problem.empty()) {
            record->problem = "rows of run " + std::to_string(number) + " during run " +
                              std::to_string(record->rows.size());
            return;
        }
        for (const json &row : data["rows"]) {
            std::vector<double> values;
            for (const json &value : row) {
                values.push_back(value.is_null() ? NAN : value.get<double>());
            }
            record->rows[number - 1].push_back(values);
        }
    } else if (event.name == "status") {
        record->states.push_back(data["state"].get<std::string>());
        record->lastStatus = data;
    }
}

// Reads events into record until done(record) holds: false when the stream
// closed or the wait ran out first.
template <typename Done>
bool ReadUntil(SseClient *client, LiveRecord *record, Done done, int timeoutMs = kEventWaitMs) {
    int64_t deadline = MonotonicMicroseconds() + (int64_t)timeoutMs * 1000;
    SseEvent event;
    while (!done(*record)) {
        int64_t left = (deadline - MonotonicMicroseconds()) / 1000;
        if (left <= 0 || !NextEvent(client, &event, (int)left)) {
            return done(*record);
        }
        Take(record, event);
    }
    return true;
}

// A log's lines as runs: each header's fields and its rows' values.
struct LoggedRun {
    std::vector<std::string> names;
    std::vector<std::vector<double>> rows;
};

std::vector<LoggedRun> RunsOf(const std::vector<std::string> &lines) {
    std::vector<LoggedRun> runs;
    for (const std::string &line : lines) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t comma = line.find(','); comma != std::string::npos;
             comma = line.find(',', start)) {
            std::string field = line.substr(start, comma - start);
            size_t first = field.find_first_not_of(' ');
            fields.push_back(first == std::string::npos ? "" : field.substr(first));
            start = comma + 1;
        }
        if (line.compare(0, 9, "LogID,ET,") == 0) {
            runs.push_back(LoggedRun{fields, {}});
        } else if (!runs.empty() && !line.empty()) {
            std::vector<double> values;
            for (const std::string &field : fields) {
                values.push_back(strtod(field.c_str(), nullptr));
            }
            runs.back().rows.push_back(values);
        }
    }
    return runs;
}

// Every value as the log holds it, a gap (nan) as a gap.
void ExpectSameRows(const std::vector<std::vector<double>> &logged,
                    const std::vector<std::vector<double>> &live, const char *what) {
    ASSERT_EQ(logged.size(), live.size()) << what;
    for (size_t i = 0; i < logged.size(); i++) {
        ASSERT_EQ(logged[i].size(), live[i].size()) << what << ", row " << i + 1;
        for (size_t j = 0; j < logged[i].size(); j++) {
            bool same = isnan(logged[i][j]) ? isnan(live[i][j]) : logged[i][j] == live[i][j];
            ASSERT_TRUE(same) << what << ", row " << i + 1 << ", field " << j + 1 << ": logged "
                              << logged[i][j] << ", live " << live[i][j];
        }
    }
}

struct LiveViewTest : E2eTest {
    LiveAddress address = {0, ""};

    // kestrune-report --live with these arguments, and its address.
    Program *StartLive(const std::vector<std::string> &arguments) {
        Target logger = target;
        if (OnWine()) {
            snprintf(target.program, sizeof target.program, "%s/kestrune-report.exe",
                     KESTRUNE_E2E_WIN32_DIR);
        } else {
            CopyText(target.program, KESTRUNE_E2E_REPORT);
        }
        std::vector<std::string> all = {"--live"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        Program *live = Start(kRegistered, "", all);
        target = logger;
        if (live == nullptr) {
            return nullptr;
        }
        if (!WaitForOutputPrefix(live, "Press Ctrl+C") ||
            !FindLiveAddress(ProgramOutput(live), &address)) {
            ADD_FAILURE() << "no address from the live view: " << DescribeEnd(live);
            return nullptr;
        }
        return live;
    }

    // Ctrl+C: the stream's last status is "ended", then it closes, and the
    // view ends with status 0, having said so.
    void EndLive(Program *live, SseClient *stream, LiveRecord *record) {
        Interrupt(live);
        ReadUntil(stream, record, [](const LiveRecord &) { return false; });
        EXPECT_TRUE(stream->closed) << "the stream did not end with the view";
        ASSERT_FALSE(record->states.empty());
        EXPECT_EQ("ended", record->states.back());
        ASSERT_TRUE(WaitForExit(live));
        EXPECT_TRUE(ExitedWith(live, 0));
        std::string output = ProgramOutput(live);
        EXPECT_NE(std::string::npos, output.find("The live view has ended.\n")) << output;
        EXPECT_EQ("", ProgramErrors(live));
    }
};

// The logger's runs as the logging tests know them: A on every row, B from
// row 3 on every third.
const char kConfig[] = "A:100:1:x:1\nB:102:2:x,4,/:3\n";
const char kScenario[] = "mem 100 1 const 7\nmem 102 2 const 1000\nlatency 0\nearly on\n";

std::vector<double> LoggerValues(uint32_t row) {
    return {7.0, row >= 3 ? 250.0 : 0.0};
}

std::vector<std::string> LoggerCalls(uint32_t row) {
    std::vector<std::string> calls = {WriteCall(0x100, 1), ReadCall({"02 63 07"}, 0x00)};
    if (row % 3 == 0) {
        calls.push_back(WriteCall(0x102, 2));
        calls.push_back(ReadCall({"03 63 03 E8"}, 0x00));
    }
    return calls;
}

TEST_F(LiveViewTest, FollowsTheLoggerAcrossRunsAndAReplacedFileWithEveryValueAsLogged) {
    WriteFile("config.txt", kConfig);
    WriteScenario(kScenario);
    // Started before there is a log: it waits for one.
    Program *live = StartLive({"--no-browser"});
    ASSERT_NE(nullptr, live);
    SseClient stream;
    ASSERT_EQ(200, OpenEventStream(&stream, &address, kEventWaitMs));
    EXPECT_NE(std::string::npos, stream.header.find("Content-Type: text/event-stream\r\n"));
    EXPECT_NE(std::string::npos, stream.header.find("Cache-Control: no-store\r\n"));
    LiveRecord record;
    ASSERT_TRUE(ReadUntil(&stream, &record, [](const LiveRecord &r) {
        return !r.states.empty() && r.states.back() == "waiting";
    }));
    EXPECT_TRUE(record.helloSeen);

    // Two runs into one log, then the log moved away and a third run into a
    // new one.
    const char *waitFor[] = {"20, ", "10, ", "15, "};
    for (int run = 0; run < 3; run++) {
        if (run == 2) {
            ASSERT_EQ(0, rename(PathOf("log.csv").c_str(), PathOf("first.csv").c_str()));
            remove(PathOf("vecu-trace.txt").c_str());
        }
        Program *logger = Start(kRegistered);
        ASSERT_NE(nullptr, logger);
        ASSERT_TRUE(WaitForOutputPrefix(logger, waitFor[run]));
        ASSERT_TRUE(InterruptAndWait(logger));
        ASSERT_TRUE(ExitedWith(logger, 0));
        // Every row the logger wrote reaches the stream.
        std::vector<LoggedRun> runs = RunsOf(ReadLog(PathOf("log.csv").c_str()).lines);
        ASSERT_FALSE(runs.empty());
        size_t rows = runs.back().rows.size();
        size_t number = (size_t)run + 1;
        ASSERT_TRUE(ReadUntil(&stream, &record,
                              [&](const LiveRecord &r) {
                                  return r.rows.size() == number && r.rows.back().size() >= rows;
                              }))
            << "run " << number << ": "
            << (record.rows.size() == number ? record.rows.back().size() : 0) << " of " << rows
            << " rows came";
    }
    EXPECT_EQ("", record.problem);
    EXPECT_NE(record.states.end(),
              std::find(record.states.begin(), record.states.end(), "replaced"));

    // The rows in order, every value as logged.
    std::vector<LoggedRun> logged = RunsOf(ReadLog(PathOf("first.csv").c_str()).lines);
    std::vector<LoggedRun> third = RunsOf(ReadLog(PathOf("log.csv").c_str()).lines);
    logged.insert(logged.end(), third.begin(), third.end());
    ASSERT_EQ(3u, logged.size());
    ASSERT_EQ(3u, record.rows.size());
    for (size_t run = 0; run < 3; run++) {
        std::string what = "run " + std::to_string(run + 1);
        EXPECT_EQ(logged[run].names, record.names[run]) << what;
        ExpectSameRows(logged[run].rows, record.rows[run], what.c_str());
    }

    // The logger wrote what it writes without a reader: whole rows, CR LF,
    // the values by row, and its calls to the interface as ever.
    LogFile first = ReadLog(PathOf("first.csv").c_str());
    EXPECT_TRUE(first.crlfOnly);
    size_t second = 1;
    while (second < first.lines.size() && first.lines[second].compare(0, 9, "LogID,ET,") != 0) {
        second++;
    }
    ExpectRunLines(std::vector<std::string>(first.lines.begin(), first.lines.begin() + second),
                   "LogID,ET,A,B,", 20, LoggerValues);
    ExpectRunLines(std::vector<std::string>(first.lines.begin() + second, first.lines.end()),
                   "LogID,ET,A,B,", 10, LoggerValues);
    std::vector<std::string> rows =
        ExpectRunLog(ReadLog(PathOf("log.csv").c_str()), "LogID,ET,A,B,", 15, LoggerValues);
    ExpectCalls(RunCalls(rows.size(), LoggerCalls),
                ReadTraceCalls(PathOf("vecu-trace.txt").c_str()));

    EndLive(live, &stream, &record);
    CloseEventStream(&stream);
}

// Hundredths that go up and down, so that every field differs from the last.
std::string LogRow(size_t id, size_t columns) {
    char text[64];
    std::string row;
    snprintf(text, sizeof text, "%zu, %zu.%02zu, ", id, id / 100, id % 100);
    row += text;
    for (size_t c = 0; c < columns; c++) {
        long hundredths = (long)((id * 37 + c * 1013) % 200000) - 100000;
        snprintf(text, sizeof text, "%s%ld.%02ld, ", hundredths < 0 ? "-" : "",
                 labs(hundredths) / 100, labs(hundredths) % 100);
        row += text;
    }
    return row + "\r\n";
}

TEST_F(LiveViewTest, RefusesOrBoundsBadRequestsWhileTheFollowerGoesOn) {
    const size_t kColumns = 13;
    std::string header = "LogID,ET,";
    for (size_t c = 0; c < kColumns; c++) {
        header += "C" + std::to_string(c) + ",";
    }
    WriteFile("log.csv", header + "\r\n");
    Program *live = StartLive({"--no-browser", "--port", "0"});
    ASSERT_NE(nullptr, live);
    std::string host = "127.0.0.1:" + std::to_string(address.port);
    std::string page = "/" + address.token + "/";

    // A tab that never reads, with the least room the system gives it, and
    // one that reads.
    SseClient stalled;
    ASSERT_EQ(200, OpenEventStream(&stalled, &address, kEventWaitMs, 4096));
    SseClient reader;
    ASSERT_EQ(200, OpenEventStream(&reader, &address, kEventWaitMs));

    // Eight streams at most.
    std::vector<SseClient> more(6);
    for (SseClient &client : more) {
        EXPECT_EQ(200, OpenEventStream(&client, &address, kEventWaitMs));
    }
    SseClient ninth;
    EXPECT_EQ(503, OpenEventStream(&ninth, &address, kEventWaitMs));
    CloseEventStream(&ninth);
    for (SseClient &client : more) {
        CloseEventStream(&client);
    }

    struct RequestCase {
        const char *what;
        std::string request;
        int status;
    } cases[] = {
        {"the page", GetRequest(page, host), 200},
        {"no token", GetRequest("/", host), 404},
        {"another token", GetRequest("/0123456789abcdef0123456789abcdef/", host), 404},
        {"the token without its slash", GetRequest(page.substr(0, page.size() - 1), host), 404},
        {"a foreign Host", GetRequest(page, "attacker.example:" + std::to_string(address.port)),
         404},
        {"localhost on another port",
         GetRequest(page, "localhost:" + std::to_string(address.port + 1)), 404},
        {"no Host", GetRequest(page, ""), 404},
        {"localhost", GetRequest(page, "LOCALHOST:" + std::to_string(address.port)), 200},
        {"another method", "DELETE " + page + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 405},
        {"a body",
         "POST " + page + "events HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 5\r\n\r\nhello",
         400},
        {"a huge header",
         "GET " + page + " HTTP/1.1\r\nHost: " + host +
             "\r\nX-Padding: " + std::string(20000, 'x') + "\r\n\r\n",
         431},
        {"not HTTP", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 400},
    };
    for (const RequestCase &c : cases) {
        std::string answer = Exchange(address.port, c.request, kEventWaitMs);
        EXPECT_EQ(c.status, StatusOf(answer)) << c.what << ": " << answer.substr(0, 200);
        std::string head = answer.substr(0, answer.find("\r\n\r\n"));
        EXPECT_EQ(std::string::npos, head.find("Access-Control")) << c.what;
        if (c.status == 200) {
            EXPECT_NE(std::string::npos, head.find("Content-Type: text/html")) << c.what;
            EXPECT_NE(std::string::npos, answer.find("connect-src 'self'")) << c.what;
        }
    }

    // Rows in pieces that cut rows and lines, with two damaged lines among
    // them (lines 1001 and 2002 of the file); after each piece, every row
    // complete in the file so far and no other reaches the reading tab.
    const size_t kRows = 100000;
    std::string rows;
    std::vector<std::vector<double>> expected;
    std::vector<size_t> rowEnds; // where each row ends in rows
    for (size_t id = 1; id <= kRows; id++) {
        if (id == 1000 || id == 2000) {
            rows += id == 1000 ? "1000, 9.99, 1.00\r\n" : std::string("\x01\x02garbage\r\n");
        }
        std::string row = LogRow(id, kColumns);
        rows += row;
        rowEnds.push_back(rows.size());
        std::vector<double> values;
        size_t start = 0;
        for (size_t comma = row.find(','); comma != std::string::npos;
             comma = row.find(',', start)) {
            values.push_back(strtod(row.c_str() + start, nullptr));
            start = comma + 1;
        }
        expected.push_back(values);
    }
    FILE *log = fopen(PathOf("log.csv").c_str(), "ab");
    ASSERT_NE(nullptr, log);
    LiveRecord record;
    const size_t pieces[] = {7, 100, 4096, 65536, 1 << 20};
    size_t at = 0;
    size_t complete = 0;
    for (size_t i = 0; at < rows.size(); i++) {
        size_t length = std::min(pieces[i % 5], rows.size() - at);
        ASSERT_EQ(length, fwrite(rows.data() + at, 1, length, log));
        ASSERT_EQ(0, fflush(log));
        at += length;
        while (complete < rowEnds.size() && rowEnds[complete] <= at) {
            complete++;
        }
        ASSERT_TRUE(ReadUntil(&reader, &record,
                              [&](const LiveRecord &r) {
                                  return complete == 0 ||
                                         (r.rows.size() == 1 && r.rows[0].size() >= complete);
                              }))
            << (record.rows.empty() ? 0 : record.rows[0].size()) << " of " << complete
            << " rows came";
        ASSERT_EQ(complete, record.rows.empty() ? 0 : record.rows[0].size())
            << "a row was told before its line end";
    }
    fclose(log);
    EXPECT_EQ("", record.problem);
    ExpectSameRows(expected, record.rows[0], "the rows");
    // The status after the last row counts the damaged lines.
    ASSERT_TRUE(ReadUntil(&reader, &record, [&](const LiveRecord &r) {
        return r.lastStatus.is_object() && r.lastStatus["read"] == r.lastStatus["size"] &&
               r.lastStatus["size"].get<size_t>() == header.size() + 2 + rows.size();
    }));
    EXPECT_EQ(2, record.lastStatus["skipped"]);
    EXPECT_EQ(1001, record.lastStatus["firstSkippedLine"]);

    // The stalled tab was let go, with far from every row (waited for
    // without reading: a tab that reads again is caught up instead).
    EXPECT_TRUE(WaitUntilLetGo(&stalled, 60000)) << "the stalled stream was never let go";
    LiveRecord stalledRecord;
    ReadUntil(
        &stalled, &stalledRecord, [](const LiveRecord &) { return false; }, 60000);
    EXPECT_TRUE(stalled.closed) << "the stalled stream was never dropped";
    size_t stalledRows = stalledRecord.rows.empty() ? 0 : stalledRecord.rows[0].size();
    EXPECT_LT(stalledRows, kRows);
    CloseEventStream(&stalled);

    // A page that connects now gets the run again from its start.
    SseClient late;
    ASSERT_EQ(200, OpenEventStream(&late, &address, kEventWaitMs));
    LiveRecord lateRecord;
    ASSERT_TRUE(ReadUntil(
        &late, &lateRecord,
        [&](const LiveRecord &r) { return r.rows.size() == 1 && r.rows[0].size() >= kRows; },
        60000));
    ExpectSameRows(expected, lateRecord.rows[0], "the rows again");
    CloseEventStream(&late);

    // A page that takes nothing of its replay does not hold up the end.
    SseClient idle;
    ASSERT_EQ(200, OpenEventStream(&idle, &address, kEventWaitMs, 4096));
    int64_t interrupted = MonotonicMicroseconds();
    EndLive(live, &reader, &record);
    EXPECT_LT(live->endUs - interrupted, 5000000) << "the view took long to end";
    CloseEventStream(&idle);
    CloseEventStream(&reader);
}

// The values of a row of the log, as numbers.
std::vector<double> FieldsOf(const std::string &row) {
    std::vector<double> values;
    size_t start = 0;
    for (size_t comma = row.find(','); comma != std::string::npos; comma = row.find(',', start)) {
        values.push_back(strtod(row.c_str() + start, nullptr));
        start = comma + 1;
    }
    return values;
}

TEST_F(LiveViewTest, APageThatReadsSlowlyIsCaughtUpFromTheFileWithEveryRowOnce) {
    // Two runs of many megabytes appended at once, far faster than the page
    // takes them: the page falls behind, is not let go, and gets every row
    // once, in order, with its run; then the rows that come after.
    const size_t kColumns[] = {13, 5};
    const size_t kRows = 60000;
    std::string headers[2];
    for (size_t run = 0; run < 2; run++) {
        headers[run] = "LogID,ET,";
        for (size_t c = 0; c < kColumns[run]; c++) {
            headers[run] += "R" + std::to_string(run + 1) + "C" + std::to_string(c) + ",";
        }
        headers[run] += "\r\n";
    }
    std::vector<std::vector<double>> expected[2];
    std::string first = headers[0];
    for (size_t id = 1; id <= 10; id++) {
        first += LogRow(id, kColumns[0]);
        expected[0].push_back(FieldsOf(LogRow(id, kColumns[0])));
    }
    WriteFile("log.csv", first);
    Program *live = StartLive({"--no-browser"});
    ASSERT_NE(nullptr, live);
    SseClient slow;
    ASSERT_EQ(200, OpenEventStream(&slow, &address, kEventWaitMs, 16384));
    slow.readPiece = 4096;
    slow.pauseMs = 1;
    LiveRecord record;
    ASSERT_TRUE(ReadUntil(&slow, &record, [](const LiveRecord &r) {
        return r.rows.size() == 1 && r.rows[0].size() == 10;
    }));

    std::string more;
    for (size_t run = 0; run < 2; run++) {
        if (run == 1) {
            more += headers[1];
        }
        for (size_t id = run == 0 ? 11 : 1; id <= kRows; id++) {
            std::string row = LogRow(id, kColumns[run]);
            more += row;
            expected[run].push_back(FieldsOf(row));
        }
    }
    FILE *log = fopen(PathOf("log.csv").c_str(), "ab");
    ASSERT_NE(nullptr, log);
    ASSERT_EQ(more.size(), fwrite(more.data(), 1, more.size(), log));
    ASSERT_EQ(0, fflush(log));
    bool all = ReadUntil(
        &slow, &record,
        [&](const LiveRecord &r) { return r.rows.size() == 2 && r.rows[1].size() >= kRows; },
        60000);
    ASSERT_FALSE(slow.closed) << "the slow page was let go";
    ASSERT_TRUE(all) << record.rows.size() << " runs, "
                     << (record.rows.empty() ? 0 : record.rows.back().size()) << " rows came";

    // Caught up, it takes the live rows again.
    std::string last;
    for (size_t id = kRows + 1; id <= kRows + 100; id++) {
        last += LogRow(id, kColumns[1]);
        expected[1].push_back(FieldsOf(LogRow(id, kColumns[1])));
    }
    ASSERT_EQ(last.size(), fwrite(last.data(), 1, last.size(), log));
    ASSERT_EQ(0, fflush(log));
    fclose(log);
    ASSERT_TRUE(ReadUntil(&slow, &record, [&](const LiveRecord &r) {
        return r.rows.size() == 2 && r.rows[1].size() >= kRows + 100;
    }));
    EXPECT_EQ("", record.problem);
    ASSERT_EQ(2u, record.rows.size());
    EXPECT_EQ(kColumns[0] + 2, record.names[0].size());
    EXPECT_EQ("R2C0", record.names[1][2]);
    ExpectSameRows(expected[0], record.rows[0], "run 1");
    ExpectSameRows(expected[1], record.rows[1], "run 2");

    // Behind again, the log is written anew: the page gets the old run's rows
    // in order up to where it was (no row twice), then the new log's run.
    std::string burst;
    for (size_t id = kRows + 101; id <= 3 * kRows; id++) {
        burst += LogRow(id, kColumns[1]);
        expected[1].push_back(FieldsOf(LogRow(id, kColumns[1])));
    }
    log = fopen(PathOf("log.csv").c_str(), "ab");
    ASSERT_NE(nullptr, log);
    ASSERT_EQ(burst.size(), fwrite(burst.data(), 1, burst.size(), log));
    fclose(log);
    // Slower still, so that it is far behind once the follower has read it
    // all (its status says so).
    slow.pauseMs = 5;
    size_t size = first.size() + more.size() + last.size() + burst.size();
    ASSERT_TRUE(ReadUntil(&slow, &record, [&](const LiveRecord &r) {
        return r.lastStatus.is_object() && r.lastStatus["read"].get<size_t>() == size;
    }));
    ASSERT_LT(record.rows[1].size(), kRows + 100 + (2 * kRows - 100) / 2)
        << "the page was not behind";
    WriteFile("log.csv", first);
    ASSERT_TRUE(
        ReadUntil(&slow, &record,
                  [](const LiveRecord &r) { return r.rows.size() == 3 && r.rows[2].size() >= 10; }))
        << record.rows.size() << " runs came";
    EXPECT_EQ("", record.problem);
    ASSERT_FALSE(slow.closed);
    ASSERT_LE(record.rows[1].size(), expected[1].size());
    expected[1].resize(record.rows[1].size());
    ExpectSameRows(expected[1], record.rows[1], "run 2 up to the new log");
    EXPECT_EQ(record.names[0], record.names[2]);
    ExpectSameRows(std::vector<std::vector<double>>(expected[0].begin(), expected[0].begin() + 10),
                   record.rows[2], "the new log's run");
    bool restarted = false;
    for (const std::string &state : record.states) {
        restarted = restarted || state == "shrunk" || state == "replaced";
    }
    EXPECT_TRUE(restarted);
    EndLive(live, &slow, &record);
    CloseEventStream(&slow);
}

} // namespace
