#include "e2e_harness.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

const char kBanner[] = "Kestrune: Version 1.1\n";
const char kDllMessage[] = "Error: There is a problem with your OP2.0 DLL's...\n";
const char kNoConfigMessage[] = "Error: No config.txt\n";
const char kOpenMessage[] =
    "Error: Can't open OP2.0 cable - waiting for cable to be connected...\n";
const char kConnectMessage[] = "Error: Can't connect - waiting for cable to be connected\n";
const char kFilterMessage[] = "Error: Can't set filter\n";
const char kLogOpenMessage[] = "Error: Can't open log.csv\n";

namespace {

const char kDeviceKeyVendor[] = "Tactrix Inc.";
const char kDeviceKeyName[] = "OpenPort 2.0 J2534 ISO/CAN/VPW/PWM";
const char kTraceName[] = "vecu-trace.txt";
const char kPrefixReadyMark[] = ".kestrune-prefix-ready";
const int kPollMs = 2;

void SleepMs(int milliseconds) {
    struct timespec pause;
    pause.tv_sec = milliseconds / 1000;
    pause.tv_nsec = (long)(milliseconds % 1000) * 1000000L;
    nanosleep(&pause, nullptr);
}

bool FileExists(const char *path) {
    struct stat info;
    return stat(path, &info) == 0;
}

int JoinPath(char *target, const char *first, const char *second) {
    int length = snprintf(target, kPathCapacity, "%s/%s", first, second);
    return length > 0 && (size_t)length < kPathCapacity ? 0 : -1;
}

int CopyText(char *target, const char *text) {
    size_t length = strlen(text);
    if (length >= kPathCapacity) {
        target[0] = '\0';
        return -1;
    }
    memcpy(target, text, length + 1);
    return 0;
}

// The wine launcher, looked up in PATH as a shell would.
int FindInPath(const char *name, char *found) {
    const char *path = getenv("PATH");
    if (path == nullptr) {
        return -1;
    }
    std::string folders = path;
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) {
            end = folders.size();
        }
        std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && JoinPath(found, folder.c_str(), name) == 0 &&
            access(found, X_OK) == 0) {
            return 0;
        }
        start = end + 1;
    }
    return -1;
}

// The target this binary runs against; -1, with the reason, when it
// cannot run there.
int LoadTarget(Target *target, std::string *problem) {
    memset(target, 0, sizeof *target);
    const char *chosen = getenv("KESTRUNE_E2E_TARGET");
    if (chosen == nullptr || strcmp(chosen, "wine") != 0) {
        target->kind = kLinuxTarget;
        CopyText(target->program, KESTRUNE_E2E_PROGRAM);
        CopyText(target->library, KESTRUNE_E2E_LIBRARY);
    } else {
        target->kind = kWineTarget;
        JoinPath(target->program, KESTRUNE_E2E_WIN32_DIR, "kestrune.exe");
        JoinPath(target->library, KESTRUNE_E2E_WIN32_DIR, "vecu.dll");
        CopyText(target->prefixRoot, KESTRUNE_E2E_WINE_PREFIXES);
        if (FindInPath("wine", target->wine) != 0) {
            *problem = "wine is not installed (PATH has no wine): the Wine tests cannot run";
            return -1;
        }
    }
    const char *needed[2] = {target->program, target->library};
    for (const char *file : needed) {
        if (!FileExists(file)) {
            *problem = std::string(file) + " is missing: build it first";
            return -1;
        }
    }
    return 0;
}

int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
}

void RemoveTree(const char *path) {
    nftw(path, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void Reap(Program *program, int status) {
    program->running = false;
    program->endUs = NowMicroseconds();
    if (WIFEXITED(status)) {
        program->exited = true;
        program->exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        program->signaled = true;
        program->signalNumber = WTERMSIG(status);
    }
}

// Whether the program has ended, reaping it when it just did.
bool HasEnded(Program *program) {
    if (!program->running) {
        return true;
    }
    int status = 0;
    pid_t done = waitpid(program->pid, &status, WNOHANG);
    if (done == program->pid) {
        Reap(program, status);
        return true;
    }
    return false;
}

void KillNow(Program *program) {
    if (!program->running) {
        return;
    }
    program->killedByHarness = true;
    kill(program->pid, SIGKILL);
    int status = 0;
    while (waitpid(program->pid, &status, 0) < 0 && errno == EINTR) {
    }
    Reap(program, status);
}

// Polls ready() until it holds (true), the program ends without it holding
// (false), or the deadline passes (the program is killed, false).
template <typename Ready> bool WaitUntil(Program *program, Ready ready, int timeoutMs) {
    int64_t deadline = NowMicroseconds() + (int64_t)timeoutMs * 1000;
    for (;;) {
        if (ready()) {
            return true;
        }
        if (HasEnded(program)) {
            return ready(); // what it wrote last is complete now
        }
        if (NowMicroseconds() > deadline) {
            program->killedAtDeadline = true;
            KillNow(program);
            ADD_FAILURE() << "deadline of " << timeoutMs << " ms passed; the program was killed";
            return false;
        }
        SleepMs(kPollMs);
    }
}

bool WaitForOutput(Program *program, const char *text, bool whole) {
    size_t scanned = 0;
    size_t length = strlen(text);
    return WaitUntil(
        program,
        [&] {
            TailNewLines(&program->output);
            for (; scanned < program->output.lines.size(); scanned++) {
                const std::string &line = program->output.lines[scanned];
                if (whole ? line == text : line.compare(0, length, text) == 0) {
                    return true;
                }
            }
            return false;
        },
        kDeadlineMs);
}

std::string HexBytes(const std::vector<unsigned> &bytes) {
    std::string text;
    char byte[4];
    for (size_t i = 0; i < bytes.size(); i++) {
        snprintf(byte, sizeof byte, "%s%02X", i == 0 ? "" : " ", bytes[i] & 0xFF);
        text += byte;
    }
    return text;
}

bool IsDecimal(const std::string &text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// "12.34": digits, a point, two digits; a value may also be negative, or
// what the formatter writes for a NaN or an infinity.
bool IsFixedTwoPlaces(const std::string &text, bool isValue) {
    std::string digits = text;
    if (isValue) {
        if (text == "nan" || text == "-nan" || text == "inf" || text == "-inf") {
            return true;
        }
        if (!digits.empty() && digits[0] == '-') {
            digits.erase(0, 1);
        }
    }
    size_t point = digits.find('.');
    return point != std::string::npos && point + 3 == digits.size() &&
           IsDecimal(digits.substr(0, point)) && IsDecimal(digits.substr(point + 1));
}

std::string FormatValue(double value) {
    char text[64];
    snprintf(text, sizeof text, "%.2f, ", value);
    return text;
}

} // namespace

int64_t NowMicroseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

void TailNewLines(LineTail *tail) {
    FILE *file = fopen(tail->path, "rb");
    if (file == nullptr) {
        return;
    }
    if (fseek(file, tail->offset, SEEK_SET) == 0) {
        char chunk[65536];
        size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
            tail->offset += (long)got;
            tail->partial.append(chunk, got);
        }
    }
    fclose(file);
    size_t start = 0;
    size_t end;
    while ((end = tail->partial.find('\n', start)) != std::string::npos) {
        size_t length = end - start;
        if (length > 0 && tail->partial[end - 1] == '\r') {
            length--;
        }
        tail->lines.push_back(tail->partial.substr(start, length));
        start = end + 1;
    }
    tail->partial.erase(0, start);
}

bool WaitForOutputLine(Program *program, const char *line) {
    return WaitForOutput(program, line, true);
}

bool WaitForOutputPrefix(Program *program, const char *prefix) {
    return WaitForOutput(program, prefix, false);
}

bool WaitForCalls(Program *program, const char *call, int count) {
    size_t scanned = 0;
    int seen = 0;
    std::string name = call;
    return WaitUntil(
        program,
        [&] {
            TailNewLines(&program->trace);
            for (; scanned < program->trace.lines.size(); scanned++) {
                const std::string &line = program->trace.lines[scanned];
                size_t space = line.find(' ');
                if (line.compare(0, 2, "t=") == 0 && space != std::string::npos &&
                    CallName(line.substr(space + 1)) == name) {
                    seen++;
                }
            }
            return seen >= count;
        },
        kDeadlineMs);
}

bool WaitForExit(Program *program, int timeoutMs) {
    WaitUntil(
        program, [] { return false; }, timeoutMs);
    return !program->running && !program->killedAtDeadline;
}

void Interrupt(const Program *program) {
    if (program->running) {
        kill(program->pid, SIGINT);
    }
}

bool InterruptAndWait(Program *program) {
    Interrupt(program);
    return WaitForExit(program) && !program->killedAtDeadline;
}

void ExpectFatalExit(Program *program, const char *message) {
    std::string line(message, strlen(message) - 1);
    // The pause is measured from the last look at stdout that did not find
    // the message yet: it was written after that, however late the harness
    // noticed it. The program's start serves when the first look finds it.
    int64_t notYetUs = program->startUs;
    int64_t lookUs = program->startUs;
    size_t scanned = 0;
    bool shown = WaitUntil(
        program,
        [&] {
            notYetUs = lookUs;
            lookUs = NowMicroseconds();
            TailNewLines(&program->output);
            for (; scanned < program->output.lines.size(); scanned++) {
                if (program->output.lines[scanned] == line) {
                    return true;
                }
            }
            return false;
        },
        kDeadlineMs);
    ASSERT_TRUE(shown) << "no line: " << line << "\n" << DescribeEnd(program);
    ASSERT_TRUE(WaitForExit(program));
    EXPECT_GE(program->endUs - notYetUs, 1800000) << "the message stays 2 s before the end";
    EXPECT_TRUE(ExitedWith(program, 255)) << "status -1";
    EXPECT_EQ(std::string(kBanner) + message, ProgramOutput(program));
}

std::string ProgramOutput(const Program *program) {
    bool exists = false;
    std::string text = ReadWholeFile(program->stdoutPath, &exists);
    if (!program->crlfConsole) {
        return text;
    }
    std::string console;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        console += text[i];
    }
    return console;
}

std::string ProgramErrors(const Program *program) {
    bool exists = false;
    return ReadWholeFile(program->stderrPath, &exists);
}

void ExpectCalls(const std::vector<std::string> &expected, const std::vector<TraceCall> &calls) {
    size_t common = expected.size() < calls.size() ? expected.size() : calls.size();
    for (size_t i = 0; i < common; i++) {
        if (expected[i] != calls[i].text) {
            ADD_FAILURE() << "trace call " << i + 1 << " (t=" << calls[i].t << ") differs\n"
                          << "expected: " << expected[i] << "\n"
                          << "  actual: " << calls[i].text;
            return;
        }
    }
    if (expected.size() != calls.size()) {
        ADD_FAILURE() << "the trace holds " << calls.size() << " calls, expected "
                      << expected.size() << "; the first extra or missing one: "
                      << (calls.size() > common ? calls[common].text : expected[common]);
    }
}

std::string DescribeEnd(const Program *program) {
    std::string text;
    if (program->running) {
        text = "still running";
    } else if (program->exited) {
        text = "exited with code " + std::to_string(program->exitCode);
    } else if (program->signaled) {
        text = "ended by signal " + std::to_string(program->signalNumber);
        if (program->signalNumber == SIGKILL && !program->killedByHarness) {
            text += " (SIGKILL, not sent by the harness)";
        }
    } else {
        text = "ended in an unknown way";
    }
    if (program->killedAtDeadline) {
        text += "; the harness killed it at the deadline";
    } else if (program->killedByHarness) {
        text += "; the harness killed it";
    }
    std::string errors = ProgramErrors(program);
    text += errors.empty() ? "; nothing on stderr" : "; stderr:\n" + errors;
    return text;
}

testing::AssertionResult ExitedWith(const Program *program, int status) {
    if (program->exited && !program->killedByHarness && program->exitCode == status) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << "expected an exit with code " << status << ", but " << DescribeEnd(program);
}

testing::AssertionResult EndedByCtrlC(const Program *program) {
    bool ended = program->underWine ? program->exited && !program->killedByHarness
                                    : program->signaled && program->signalNumber == SIGINT;
    if (ended) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << "expected the end by Ctrl+C's default action, but " << DescribeEnd(program);
}

std::string ReadWholeFile(const char *path, bool *exists) {
    std::string text;
    FILE *file = fopen(path, "rb");
    *exists = file != nullptr;
    if (file == nullptr) {
        return text;
    }
    char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, got);
    }
    fclose(file);
    return text;
}

LogFile ReadLog(const char *path) {
    LogFile log;
    log.bytes = ReadWholeFile(path, &log.exists);
    log.crlfOnly = true;
    size_t start = 0;
    size_t end;
    while ((end = log.bytes.find('\n', start)) != std::string::npos) {
        if (end == start || log.bytes[end - 1] != '\r') {
            log.crlfOnly = false;
            log.lines.push_back(log.bytes.substr(start, end - start));
        } else {
            log.lines.push_back(log.bytes.substr(start, end - 1 - start));
        }
        start = end + 1;
    }
    if (start < log.bytes.size()) {
        log.crlfOnly = false; // a last line without its line end
        log.lines.push_back(log.bytes.substr(start));
    }
    return log;
}

std::vector<TraceCall> ReadTraceCalls(const char *path) {
    std::vector<TraceCall> calls;
    LineTail tail = {};
    CopyText(tail.path, path);
    TailNewLines(&tail);
    for (const std::string &line : tail.lines) {
        size_t space = line.find(' ');
        if (line.compare(0, 2, "t=") != 0 || space == std::string::npos) {
            continue; // run headers and ignored scenario lines
        }
        TraceCall call;
        call.t = atoi(line.c_str() + 2);
        call.text = line.substr(space + 1);
        calls.push_back(call);
    }
    return calls;
}

std::vector<std::string> CallTexts(const std::vector<TraceCall> &calls) {
    std::vector<std::string> texts;
    for (const TraceCall &call : calls) {
        texts.push_back(call.text);
    }
    return texts;
}

std::string CallName(const std::string &text) {
    return text.substr(0, text.find(' '));
}

int CountCalls(const std::vector<TraceCall> &calls, const char *name) {
    int count = 0;
    for (const TraceCall &call : calls) {
        count += CallName(call.text) == name ? 1 : 0;
    }
    return count;
}

std::vector<std::string> ChannelSetupCalls(bool filterFails) {
    std::string filter = "PassThruStartMsgFilter ch=2 type=1 "
                         "mask=[proto=5 flags=0x0 size=4 data=FF FF FF FF] "
                         "pattern=[proto=5 flags=0x0 size=4 data=00 00 07 E8] fc=null -> ";
    filter += filterFails ? "status=0x07" : "id=1 status=0x00";
    return {
        "PassThruOpen name=null -> dev=1 status=0x00",
        "PassThruConnect dev=1 proto=5 flags=0x0 baud=500000 -> ch=2 status=0x00",
        "PassThruIoctl ch=2 ioctl=0x0A in=null out=null -> status=0x00",
        filter,
        "PassThruIoctl ch=2 ioctl=0x08 in=null out=null -> status=0x00",
        "PassThruIoctl ch=2 ioctl=0x07 in=null out=null -> status=0x00",
    };
}

std::vector<std::string> ChannelCloseCalls() {
    return {"PassThruDisconnect ch=2 -> status=0x00", "PassThruClose dev=1 -> status=0x00"};
}

std::string WriteCall(uint32_t address, int size) {
    std::vector<unsigned> frame = {0x00,
                                   0x00,
                                   0x07,
                                   0xE0,
                                   0x05,
                                   0x23,
                                   (address >> 16) & 0xFF,
                                   (address >> 8) & 0xFF,
                                   address & 0xFF,
                                   (unsigned)size,
                                   0x00,
                                   0x00};
    return "PassThruWriteMsgs ch=2 num=1 timeout=100 [proto=5 flags=0x0 size=12 data=" +
           HexBytes(frame) + "] -> num=1 status=0x00";
}

std::string ReadCall(const std::vector<std::string> &replies, unsigned status) {
    char head[64];
    snprintf(head, sizeof head, "PassThruReadMsgs ch=2 num=2 timeout=100 -> num=%zu",
             replies.size());
    std::string text = head;
    for (const std::string &reply : replies) {
        std::vector<unsigned> frame = {0x00, 0x00, 0x07, 0xE8};
        for (size_t at = 0; at < reply.size(); at += 3) {
            frame.push_back((unsigned)strtoul(reply.substr(at, 2).c_str(), nullptr, 16));
        }
        while (frame.size() < 12) {
            frame.push_back(0);
        }
        text += " [proto=5 flags=0x0 size=12 data=" + HexBytes(frame) + "]";
    }
    char tail[32];
    snprintf(tail, sizeof tail, " status=0x%02X", status);
    return text + tail;
}

uint32_t RequestAddress(const std::string &writeText) {
    size_t data = writeText.find("data=");
    if (data == std::string::npos) {
        return 0xFFFFFFFF;
    }
    // Bytes 6 to 8 of the record: "00 00 07 E0 05 23 A2 A1 A0 ..."
    std::string bytes = writeText.substr(data + 5 + 6 * 3, 8);
    unsigned a2 = 0, a1 = 0, a0 = 0;
    if (sscanf(bytes.c_str(), "%x %x %x", &a2, &a1, &a0) != 3) {
        return 0xFFFFFFFF;
    }
    return (a2 << 16) | (a1 << 8) | a0;
}

std::vector<std::string> RunCalls(size_t rows, const RowCalls &rowCalls, bool filterFails) {
    std::vector<std::string> calls = ChannelSetupCalls(filterFails);
    for (size_t row = 1; row <= rows; row++) {
        std::vector<std::string> made = rowCalls((uint32_t)row);
        calls.insert(calls.end(), made.begin(), made.end());
    }
    std::vector<std::string> close = ChannelCloseCalls();
    calls.insert(calls.end(), close.begin(), close.end());
    return calls;
}

std::vector<std::string> ExpectRunLines(const std::vector<std::string> &lines,
                                        const std::string &header, size_t atLeast,
                                        const RowValues &values) {
    if (lines.empty()) {
        ADD_FAILURE() << "no header line";
        return {};
    }
    EXPECT_EQ(header, lines[0]);
    std::vector<std::string> rows(lines.begin() + 1, lines.end());
    EXPECT_GE(rows.size(), atLeast) << "rows";
    double lastElapsed = 0.0;
    for (size_t i = 0; i < rows.size(); i++) {
        uint32_t logId = (uint32_t)i + 1;
        std::vector<double> expected = values(logId);
        if (!IsCompleteRow(rows[i], expected.size())) {
            ADD_FAILURE() << "row " << logId << " is not a complete row of " << expected.size()
                          << " values: " << rows[i];
            return rows;
        }
        EXPECT_EQ(ExpectedRow(logId, expected), MaskedRow(rows[i]));
        double elapsed = atof(rows[i].c_str() + rows[i].find(", ") + 2);
        EXPECT_GE(elapsed, lastElapsed) << "ET goes back on row " << logId;
        lastElapsed = elapsed;
    }
    return rows;
}

std::vector<std::string> ExpectRunLog(const LogFile &log, const std::string &header, size_t atLeast,
                                      const RowValues &values) {
    EXPECT_TRUE(log.exists) << "log.csv";
    EXPECT_TRUE(log.crlfOnly) << "every line of log.csv ends CR LF";
    return ExpectRunLines(log.lines, header, atLeast, values);
}

std::string MaskedRow(const std::string &row) {
    size_t first = row.find(", ");
    if (first == std::string::npos) {
        return row;
    }
    size_t second = row.find(", ", first + 2);
    if (second == std::string::npos) {
        return row;
    }
    return row.substr(0, first + 2) + "*" + row.substr(second);
}

std::string ExpectedRow(uint32_t logId, const std::vector<double> &values) {
    std::string row = std::to_string(logId) + ", *, ";
    for (double value : values) {
        row += FormatValue(value);
    }
    return row;
}

std::string ExpectedRow(uint32_t logId, std::initializer_list<double> values) {
    return ExpectedRow(logId, std::vector<double>(values));
}

bool IsCompleteRow(const std::string &line, size_t values) {
    // Split by hand, not by a regular expression: libstdc++'s recursive
    // matcher runs out of stack on rows of thousands of values.
    size_t fields = 0;
    size_t start = 0;
    size_t end;
    while ((end = line.find(", ", start)) != std::string::npos) {
        std::string field = line.substr(start, end - start);
        bool valid = fields == 0 ? IsDecimal(field) : IsFixedTwoPlaces(field, fields >= 2);
        if (!valid) {
            return false;
        }
        fields++;
        start = end + 2;
    }
    // Every field, the last one included, is followed by ", ".
    return start == line.size() && fields == values + 2;
}

uint32_t RowId(const std::string &row) {
    return (uint32_t)strtoul(row.c_str(), nullptr, 10);
}

std::string EchoOf(const std::vector<std::string> &rows) {
    std::string echo;
    for (const std::string &row : rows) {
        if (RowId(row) % 5 == 0) {
            echo += row + "\n";
        }
    }
    return echo;
}

void E2eTest::SetUp() {
    programCount = 0;
    folder[0] = '\0';
    std::string problem;
    targetReady = LoadTarget(&target, &problem) == 0;
    // Loud, not skipped: a Wine run without Wine or the Windows build fails.
    ASSERT_TRUE(targetReady) << problem;
    char pattern[] = "/tmp/kestrune-e2e-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern)) << strerror(errno);
    CopyText(folder, pattern);
}

void E2eTest::TearDown() {
    for (int i = 0; i < programCount; i++) {
        KillNow(&programs[i]);
    }
    if (folder[0] == '\0') {
        return;
    }
    if (HasFailure()) {
        printf("The run's folder is kept: %s\n", folder);
    } else {
        RemoveTree(folder);
    }
}

bool E2eTest::OnWine() const {
    return target.kind == kWineTarget;
}

std::string E2eTest::PathOf(const char *relative) const {
    return std::string(folder) + "/" + relative;
}

void E2eTest::WriteFile(const char *relative, const std::string &text) {
    std::string path = PathOf(relative);
    FILE *file = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, file) << path << ": " << strerror(errno);
    ASSERT_EQ(text.size(), fwrite(text.data(), 1, text.size(), file));
    ASSERT_EQ(0, fclose(file));
}

void E2eTest::MakeFolder(const char *relative) {
    std::string path = PathOf(relative);
    ASSERT_EQ(0, mkdir(path.c_str(), 0755)) << path << ": " << strerror(errno);
}

void E2eTest::WriteScenario(const std::string &scenario, const char *dir) {
    std::string name = dir[0] == '\0' ? std::string("vecu.txt") : std::string(dir) + "/vecu.txt";
    WriteFile(name.c_str(), scenario + "\ntrace " + kTraceName + "\n");
}

Program *E2eTest::Start(Registration registration, const char *dir,
                        const std::vector<std::string> &arguments) {
    if (!targetReady || programCount == kProgramsMax) {
        ADD_FAILURE() << "no program can be started";
        return nullptr;
    }
    Program *program = &programs[programCount];
    *program = Program();
    program->crlfConsole = OnWine();
    program->underWine = OnWine();
    std::string index = std::to_string(programCount + 1);
    std::string workDir = dir[0] == '\0' ? std::string(folder) : PathOf(dir);
    CopyText(program->stdoutPath, PathOf(("stdout-" + index + ".txt").c_str()).c_str());
    CopyText(program->stderrPath, PathOf(("stderr-" + index + ".txt").c_str()).c_str());
    CopyText(program->output.path, program->stdoutPath);
    JoinPath(program->trace.path, workDir.c_str(), kTraceName);

    // The environment: this process's, with the registration's variables.
    std::vector<std::string> variables;
    for (char **entry = environ; *entry != nullptr; entry++) {
        static const char *const replaced[] = {
            "HOME=",    "WINEPREFIX=",      "WINEARCH=",        "WINEDEBUG=",
            "DISPLAY=", "WAYLAND_DISPLAY=", "WINEDLLOVERRIDES="};
        bool keep = true;
        for (const char *name : replaced) {
            keep = keep && strncmp(*entry, name, strlen(name)) != 0;
        }
        // Wine keeps HOME; on Linux the registration lives in the run's HOME.
        if (keep || (OnWine() && strncmp(*entry, "HOME=", 5) == 0)) {
            variables.push_back(*entry);
        }
    }
    std::vector<std::string> command;
    if (OnWine()) {
        static const char *const prefixes[] = {"registered", "unregistered", "missing"};
        std::string prefix = std::string(target.prefixRoot) + "/" + prefixes[registration];
        if (!FileExists((prefix + "/" + kPrefixReadyMark).c_str())) {
            ADD_FAILURE() << "the Wine prefix " << prefix
                          << " is not made: the wine-prefixes fixture must run first "
                             "(ctest -L wine runs it)";
            return nullptr;
        }
        variables.push_back("WINEPREFIX=" + prefix);
        variables.push_back("WINEARCH=win32");
        variables.push_back("WINEDEBUG=-all");
        variables.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
        command.push_back(target.wine);
    } else {
        std::string home = PathOf("home");
        mkdir(home.c_str(), 0755);
        if (registration != kUnregistered) {
            std::string library = registration == kRegistered ? std::string(target.library)
                                                              : PathOf("no-such-folder/libvecu.so");
            mkdir((home + "/.passthru").c_str(), 0755);
            std::string json = std::string("{\"NAME\": \"") + kDeviceKeyName +
                               "\", \"VENDOR\": \"" + kDeviceKeyVendor +
                               "\", \"FUNCTION_LIB\": \"" + library + "\"}\n";
            WriteFile("home/.passthru/vecu.json", json);
        }
        variables.push_back("HOME=" + home);
    }
    command.push_back(target.program);
    command.insert(command.end(), arguments.begin(), arguments.end());

    std::vector<char *> argv;
    for (std::string &word : command) {
        argv.push_back(&word[0]);
    }
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (std::string &variable : variables) {
        envp.push_back(&variable[0]);
    }
    envp.push_back(nullptr);

    int out = open(program->stdoutPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = open(program->stderrPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || err < 0 || in < 0) {
        ADD_FAILURE() << "cannot open the program's output files: " << strerror(errno);
        const int opened[3] = {out, err, in};
        for (int fd : opened) {
            if (fd >= 0) {
                close(fd);
            }
        }
        return nullptr;
    }
    program->startUs = NowMicroseconds();
    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction standard;
        memset(&standard, 0, sizeof standard);
        standard.sa_handler = SIG_DFL;
        sigaction(SIGINT, &standard, nullptr);
        if (chdir(workDir.c_str()) != 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0) {
            _exit(126);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out);
    close(err);
    close(in);
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << strerror(errno);
        return nullptr;
    }
    program->pid = pid;
    program->running = true;
    programCount++;
    return program;
}
