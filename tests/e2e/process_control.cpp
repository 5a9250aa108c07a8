/*
 * Starts the program under test as a child process and follows it through to its end. The target
 * picks the command line and the environment, stdout and stderr go to files, and the waits poll
 * those files rather than a pipe. The Program record carries the state between calls: starting
 * sets running, and reaping clears it and stores the exit code or signal, which the verdicts and
 * descriptions read afterwards. A verdict is therefore meaningful only after a wait or a kill has
 * reaped the child.
 */
#include "process_control.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "child_process.h"
#include "file_bytes.h"
#include "test_clock.h"

namespace {

// Clearing running stops later calls from waiting on or signalling this pid, which the system may
// reuse once the child is reaped. endUs is the moment of reaping, so it can trail the real end by
// a poll interval.
void Reap(Program *program, int status) {
    program->running = false;
    program->endUs = MonotonicMicroseconds();
    if (WIFEXITED(status)) {
        program->exited = true;
        program->exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        program->signaled = true;
        program->signalNumber = WTERMSIG(status);
    }
}

} // namespace

// tv_nsec must stay below one billion, hence the split: 1500 ms becomes 1 s and 500000000 ns. A
// signal can cut the pause short.
void SleepMs(int milliseconds) {
    struct timespec pause;
    pause.tv_sec = milliseconds / 1000;
    pause.tv_nsec = (long)(milliseconds % 1000) * 1000000L;
    nanosleep(&pause, nullptr);
}

// True for a folder as well as a file.
bool FileExists(const char *path) {
    struct stat info;
    return stat(path, &info) == 0;
}

int CopyText(char *target, const char *text) {
    size_t length = strlen(text);
    // The terminating NUL needs a place too, so 511 characters fit and 512 do not.
    if (length >= kPathCapacity) {
        target[0] = '\0';
        return -1;
    }
    memcpy(target, text, length + 1);
    return 0;
}

int LoadTarget(Target *target, std::string *problem) {
    memset(target, 0, sizeof *target);
    const char *chosen = getenv("KESTRUNE_E2E_TARGET");
    // Unset, empty or any value other than exactly "wine" selects Linux.
    if (chosen == nullptr || strcmp(chosen, "wine") != 0) {
        target->kind = kLinuxTarget;
        CopyText(target->program, KESTRUNE_E2E_PROGRAM);
        CopyText(target->library, KESTRUNE_E2E_LIBRARY);
    } else {
        target->kind = kWineTarget;
        JoinPath(target->program, kPathCapacity, KESTRUNE_E2E_WIN32_DIR, "kestrune.exe");
        JoinPath(target->library, kPathCapacity, KESTRUNE_E2E_WIN32_DIR, "vecu.dll");
        CopyText(target->prefixRoot, KESTRUNE_E2E_WINE_PREFIXES);
        // The wine launcher, looked up in PATH as a shell would.
        if (FindInPath("wine", target->wine, kPathCapacity) != 0) {
            *problem = "wine is not installed (PATH has no wine): the Wine tests cannot run";
            return -1;
        }
    }
    // A Linux path too long for its buffer was left empty by CopyText, and stat fails on an empty
    // path, so that case is also stopped here.
    const char *needed[2] = {target->program, target->library};
    for (const char *file : needed) {
        if (!FileExists(file)) {
            *problem = std::string(file) + " is missing: build it first";
            return -1;
        }
    }
    return 0;
}

bool HasEnded(Program *program) {
    if (!program->running) {
        return true;
    }
    int status = 0;
    // WNOHANG makes this return 0 at once while the child runs, so a poll never blocks.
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
    // Stays set even if the child ended by itself just before the kill, so ExitedWith refuses the
    // run whatever its exit code.
    program->killedByHarness = true;
    int status = 0;
    KillChild(program->pid, &status, nullptr);
    Reap(program, status);
}

namespace {

bool WaitForOutput(Program *program, const char *text, bool whole) {
    // Kept across polls, so each line is compared once. It starts at 0, so a line already
    // collected before this wait also counts.
    size_t scanned = 0;
    size_t length = strlen(text);
    return WaitUntil(
        program,
        [&] {
            TailNewLines(&program->output);
            for (; scanned < program->output.lines.size(); scanned++) {
                const std::string &line = program->output.lines[scanned];
                // The prefix must stand at the start of the line: "5, " matches "5, 0.01" but not
                // "15, 0.01".
                if (whole ? line == text : line.compare(0, length, text) == 0) {
                    return true;
                }
            }
            return false;
        },
        kDeadlineMs);
}

} // namespace

// Reopens the file on each call and resumes at offset; a file that cannot be opened adds no lines.
// An unfinished last line waits in partial: with "ab\r\ncd" read, "ab" is added and "cd" is kept
// until its line end arrives.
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
        // The length test keeps an empty line from looking at the byte before it, which belongs to
        // the previous line or lies before the buffer.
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

// The condition never holds, so WaitUntil returns false both at the end and at the deadline. The
// answer has to come from the fields instead.
bool WaitForExit(Program *program, int timeoutMs) {
    WaitUntil(
        program, [] { return false; }, timeoutMs);
    return !program->running && !program->killedAtDeadline;
}

void Interrupt(const Program *program) {
    // An ended child that is not yet reaped still owns its pid, so the signal cannot reach another
    // process.
    if (program->running) {
        kill(program->pid, SIGINT);
    }
}

bool InterruptAndWait(Program *program) {
    Interrupt(program);
    return WaitForExit(program);
}

std::string ProgramOutput(const Program *program) {
    bool exists = false;
    std::string text = ReadWholeFile(program->stdoutPath, &exists);
    if (!program->underWine) {
        return text;
    }
    std::string console;
    for (size_t i = 0; i < text.size(); i++) {
        // Only a CR directly before LF is dropped: "a\rb\r\n" becomes "a\rb\n".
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
    // Tested first because a deadline kill sets both flags.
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

// On Linux a program that catches SIGINT and then exits does not pass, whatever its code.
testing::AssertionResult EndedByCtrlC(const Program *program) {
    bool ended = program->underWine ? program->exited && !program->killedByHarness
                                    : program->signaled && program->signalNumber == SIGINT;
    if (ended) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << "expected the end by Ctrl+C's default action, but " << DescribeEnd(program);
}

// The string pointer passed inside selects the other overload, so this does not call itself.
std::string ReadWholeFile(const char *path, bool *exists) {
    std::string bytes;
    *exists = ::ReadWholeFile(path, &bytes) == 0;
    return bytes;
}

std::vector<std::string> ProgramEnvironment(const Target *target, const std::string &home,
                                            const std::string &winePrefix) {
    bool onWine = target->kind == kWineTarget;
    // Removed before the run's own values are added, so no name appears twice. The display
    // variables are not put back for either target.
    std::vector<std::string> replaced = {"WINEPREFIX", "WINEARCH",        "DISPLAY",
                                         "WINEDEBUG",  "WAYLAND_DISPLAY", "WINEDLLOVERRIDES"};
    // Wine keeps HOME; on Linux the registration lives in the run's HOME.
    if (!onWine) {
        replaced.push_back("HOME");
    }
    std::vector<std::string> variables = EnvironmentWithout(replaced, {});
    if (onWine) {
        variables.push_back("WINEPREFIX=" + winePrefix);
        variables.push_back("WINEARCH=win32");
        variables.push_back("WINEDEBUG=-all");
        variables.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
    } else {
        variables.push_back("HOME=" + home);
    }
    return variables;
}

int StartProgram(Program *program, const Target *target, const std::string &workDir,
                 const std::vector<std::string> &arguments,
                 const std::vector<std::string> &environment) {
    std::vector<std::string> command;
    if (target->kind == kWineTarget) {
        command.push_back(target->wine);
    }
    command.push_back(target->program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    int out = open(program->stdoutPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = open(program->stderrPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || err < 0 || in < 0) {
        ADD_FAILURE() << "cannot open the program's output files: " << strerror(errno);
        const int opened[3] = {out, err, in};
        // Closes just those that did open, so a failed start leaks no descriptor.
        for (int fd : opened) {
            if (fd >= 0) {
                close(fd);
            }
        }
        return -1;
    }
    // Taken before the child exists, so measured times include its launch.
    program->startUs = MonotonicMicroseconds();
    pid_t pid = StartChild(command, environment, workDir.c_str(), in, out, err);
    // The child has its own copies by now; the parent's are closed whether or not the start
    // succeeded.
    close(out);
    close(err);
    close(in);
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << strerror(errno);
        return -1;
    }
    program->pid = pid;
    program->running = true;
    return 0;
}
