// Process control of the end-to-end tests: the target (the Linux build, or
// the Windows build under Wine), the program started in a folder with its
// output in files, the waits on what it writes, Ctrl+C, and how it ended.
// The Wine environment of a run is made in one place, ProgramEnvironment.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "test_clock.h"

const size_t kPathCapacity = 512;
// Every wait gives up here: the program is killed and the test fails.
const int kDeadlineMs = 20000;
// How often a wait looks again.
const int kPollMs = 2;

enum TargetKind { kLinuxTarget, kWineTarget };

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
    bool underWine;       // kestrune.exe run by wine, whose console ends lines CR LF
    char stdoutPath[kPathCapacity];
    char stderrPath[kPathCapacity];
    LineTail output;
    LineTail trace;
};

// The target this binary runs against, picked by KESTRUNE_E2E_TARGET
// ("wine", or Linux); -1, with the reason, when it cannot run there.
int LoadTarget(Target *target, std::string *problem);

// Copies text into a path buffer; -1 (and an empty path) when it does not fit.
int CopyText(char *target, const char *text);
bool FileExists(const char *path);

// The environment of a run: this process's, without the variables a run
// sets, and then the run's own. On Linux HOME is home, where the
// registration lives; under Wine HOME stays and the run gets the Wine
// prefix winePrefix, 32-bit, quiet, without the Mono and Gecko installers.
std::vector<std::string> ProgramEnvironment(const Target *target, const std::string &home,
                                            const std::string &winePrefix);

// Starts the target's program (through wine on Wine) in workDir with these
// arguments and environment, stdin from /dev/null and stdout and stderr to
// the program's stdoutPath and stderrPath, which must be set. 0, or -1
// (and the test fails).
int StartProgram(Program *program, const Target *target, const std::string &workDir,
                 const std::vector<std::string> &arguments,
                 const std::vector<std::string> &environment);

// Appends the lines completed since the last call.
void TailNewLines(LineTail *tail);

// Whether the program has ended, reaping it when it just did.
bool HasEnded(Program *program);
// SIGKILL and reap, when it still runs.
void KillNow(Program *program);
void SleepMs(int milliseconds);

// Polls ready() until it holds (true), the program ends without it holding
// (false), or the deadline passes (the program is killed, false).
template <typename Ready> bool WaitUntil(Program *program, Ready ready, int timeoutMs) {
    int64_t deadline = MonotonicMicroseconds() + (int64_t)timeoutMs * 1000;
    for (;;) {
        if (ready()) {
            return true;
        }
        if (HasEnded(program)) {
            return ready(); // what it wrote last is complete now
        }
        if (MonotonicMicroseconds() > deadline) {
            program->killedAtDeadline = true;
            KillNow(program);
            ADD_FAILURE() << "deadline of " << timeoutMs << " ms passed; the program was killed";
            return false;
        }
        SleepMs(kPollMs);
    }
}

// Waits until the program writes this exact line to stdout (true), or it ends
// without (false), or the deadline passes (killed, false).
bool WaitForOutputLine(Program *program, const char *line);
// The same for a line that starts with prefix.
bool WaitForOutputPrefix(Program *program, const char *prefix);
// Waits for the end of the program; false when the deadline passed.
bool WaitForExit(Program *program, int timeoutMs = kDeadlineMs);
// Sends Ctrl+C's signal to the program's own process (never its group).
void Interrupt(const Program *program);
// Ctrl+C, then the end.
bool InterruptAndWait(Program *program);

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

// The whole file; empty, and exists false, when it cannot be read.
std::string ReadWholeFile(const char *path, bool *exists);
