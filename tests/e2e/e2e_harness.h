// The end-to-end harness: runs the real program, on Linux or its Windows
// build under Wine, in a fresh working folder against the virtual ECU found
// through the real registration, and reads back what the run left behind:
// its output, its end, log.csv and the virtual ECU's call trace.
//
// One test source serves both targets. KESTRUNE_E2E_TARGET=wine picks the
// Windows build (kestrune.exe and vecu.dll, registered in a prefix made by
// the wine-prefixes.sh fixture); anything else, or nothing, picks Linux.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

const size_t kPathCapacity = 512;
// Every wait gives up here: the program is killed and the test fails.
const int kDeadlineMs = 20000;
const int kProgramsMax = 2;

enum TargetKind { kLinuxTarget, kWineTarget };

// How the interface library is registered for a run.
enum Registration { kRegistered, kUnregistered, kLibraryMissing };

struct Target {
    TargetKind kind;
    char program[kPathCapacity]; // kestrune, or kestrune.exe
    char library[kPathCapacity]; // libvecu.so, or vecu.dll
    char wine[kPathCapacity];    // the wine launcher found in PATH
    char prefixRoot[kPathCapacity];
};

// A text file read as it grows: the complete lines so far, line ends (LF,
// or CR LF) removed.
struct LineTail {
    char path[kPathCapacity];
    long offset;
    std::string partial;
    std::vector<std::string> lines;
};

struct Program {
    pid_t pid;
    bool running;
    int64_t startUs;
    int64_t endUs;
    bool exited;   // ended by returning or exit(); exitCode holds the status
    int exitCode;  // 0..255, so -1 reads 255
    bool signaled; // ended by a signal; signalNumber holds it
    int signalNumber;
    bool killedAtDeadline;
    bool killedByHarness; // the harness sent SIGKILL (deadline or teardown)
    bool crlfConsole;     // Wine's console ends lines CR LF
    bool underWine;       // kestrune.exe run by wine
    char stdoutPath[kPathCapacity];
    char stderrPath[kPathCapacity];
    LineTail output;
    LineTail trace;
};

// One call line of the trace: t= in ms, and the rest of the line.
struct TraceCall {
    int t;
    std::string text;
};

// log.csv as read back: every line must end CR LF.
struct LogFile {
    bool exists;
    std::string bytes;
    std::vector<std::string> lines; // line ends removed
    bool crlfOnly;                  // every line, the last included, ends CR LF
};

int64_t NowMicroseconds();

// Appends the lines completed since the last call.
void TailNewLines(LineTail *tail);

// Waits until the program writes this exact line to stdout (true), or it ends
// without (false), or the deadline passes (killed, false).
bool WaitForOutputLine(Program *program, const char *line);
// The same for a line that starts with prefix.
bool WaitForOutputPrefix(Program *program, const char *prefix);
// Waits until the trace holds count calls of this entry point.
bool WaitForCalls(Program *program, const char *call, int count);
// Waits for the end of the program; false when the deadline passed.
bool WaitForExit(Program *program, int timeoutMs = kDeadlineMs);
// Sends Ctrl+C's signal to the program's own process (never its group).
void Interrupt(const Program *program);
// Ctrl+C, then the end.
bool InterruptAndWait(Program *program);

// A fatal exit: the banner and this one message line (with its "\n") on
// stdout, then the 2 s pause, then status -1.
void ExpectFatalExit(Program *program, const char *message);

// stdout as the console shows it: Wine's CR LF line ends read as LF.
std::string ProgramOutput(const Program *program);
std::string ProgramErrors(const Program *program);
// Whether the program returned with this status. On failure the message
// says how it did end (status or signal, whether the harness killed it) and
// what it wrote to stderr.
testing::AssertionResult ExitedWith(const Program *program, int status);
// Whether the program ended by Ctrl+C's default action: SIGINT on Linux; on
// Wine an exit of its own, whose status depends on the Wine version (0, or
// STATUS_CONTROL_C_EXIT's low byte), so it is not compared.
testing::AssertionResult EndedByCtrlC(const Program *program);
// How the program ended, in words, with its stderr.
std::string DescribeEnd(const Program *program);

std::string ReadWholeFile(const char *path, bool *exists);
LogFile ReadLog(const char *path);
std::vector<TraceCall> ReadTraceCalls(const char *path);
// The call texts without their times.
std::vector<std::string> CallTexts(const std::vector<TraceCall> &calls);
// Compares the calls with the expected texts; reports the first difference.
void ExpectCalls(const std::vector<std::string> &expected, const std::vector<TraceCall> &calls);
// The entry point's name of a call text.
std::string CallName(const std::string &text);
int CountCalls(const std::vector<TraceCall> &calls, const char *name);

// Expected trace texts of the virtual ECU, t= left out.
// Open, connect, the reply-identifier filter, the two clears.
std::vector<std::string> ChannelSetupCalls(bool filterFails = false);
std::vector<std::string> ChannelCloseCalls();
// The read request for this address and size.
std::string WriteCall(uint32_t address, int size);
// A read asking for two records that got these replies (CAN data bytes, as
// "02 63 07"; zero-filled to eight) with this status.
std::string ReadCall(const std::vector<std::string> &replies, unsigned status);
// The address of a write call's request.
uint32_t RequestAddress(const std::string &writeText);

// The values a row is expected to hold, by its LogID.
typedef std::function<std::vector<double>(uint32_t logId)> RowValues;
// The calls a row is expected to make, by its LogID.
typedef std::function<std::vector<std::string>(uint32_t logId)> RowCalls;

// The whole trace of an orderly run of this many rows: the channel set up,
// each row's calls, the channel closed.
std::vector<std::string> RunCalls(size_t rows, const RowCalls &rowCalls, bool filterFails = false);

// Checks the lines of one run in log.csv: its header, then at least atLeast
// complete rows, consecutive from 1, with these values and an ET that never
// goes back. Gives the rows.
std::vector<std::string> ExpectRunLines(const std::vector<std::string> &lines,
                                        const std::string &header, size_t atLeast,
                                        const RowValues &values);
// The same for a log.csv that holds one run and ends every line CR LF.
std::vector<std::string> ExpectRunLog(const LogFile &log, const std::string &header, size_t atLeast,
                                      const RowValues &values);

// A log row with its ET masked: "3, *, 7.00, 250.00, ".
std::string MaskedRow(const std::string &row);
// "ID, *, v1, v2, " from the row number and the values.
std::string ExpectedRow(uint32_t logId, std::initializer_list<double> values);
std::string ExpectedRow(uint32_t logId, const std::vector<double> &values);
// Whether line is a complete row with this many values and a well-formed ET.
bool IsCompleteRow(const std::string &line, size_t values);
// The LogID of a row, or 0.
uint32_t RowId(const std::string &row);
// The console echo of these log rows: those whose LogID is a multiple of 5.
std::string EchoOf(const std::vector<std::string> &rows);

extern const char kBanner[];
extern const char kDllMessage[];
extern const char kNoConfigMessage[];
extern const char kOpenMessage[];
extern const char kConnectMessage[];
extern const char kFilterMessage[];
extern const char kLogOpenMessage[];

// A fresh working folder and the programs run in it. The folder is removed
// after a passing test and kept (its path printed) after a failing one.
struct E2eTest : testing::Test {
    Target target;
    bool targetReady;
    char folder[kPathCapacity];
    Program programs[kProgramsMax];
    int programCount;

    void SetUp() override;
    void TearDown() override;

    bool OnWine() const;
    // folder + "/" + relative
    std::string PathOf(const char *relative) const;
    // Writes a file in the folder; the folders on its way must exist.
    void WriteFile(const char *relative, const std::string &text);
    void MakeFolder(const char *relative);
    // vecu.txt in dir (relative to the folder): the scenario, then the trace
    // line that writes vecu-trace.txt beside it.
    void WriteScenario(const std::string &scenario, const char *dir = "");
    // Starts the program in dir with these arguments. Null (and the test
    // fails) when it cannot be started.
    Program *Start(Registration registration, const char *dir = "",
                   const std::vector<std::string> &arguments = {});
};
