// Runs the logger as a process against a J2534 library (the virtual ECU) and
// reports what a run costs: rows, exchanges per second, CPU time per thousand
// exchanges, and the time from process start to the log header on the
// console, which the run writes just before its first request.
//
//   kestrune_whole_program --program PATH --library PATH [--seconds S]
//       [--parameters N] [--address HEX] [--scenario FILE] [--memcheck] [--keep]
//
// The run gets a folder of its own: config.txt with N parameters (all rate 1,
// reading the address given), the scenario copied to vecu.txt, and a home
// folder whose .passthru/vecu.json registers the library. After S seconds of
// logging it gets SIGINT, as Ctrl+C would send; its status must be 0. With
// --memcheck the run is made under valgrind's memcheck, and its count of heap
// allocations is reported: two runs of different lengths that report the same
// count allocate nothing per row.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "file_bytes.h"
#include "log_file.h"
#include "registration_file.h"
#include "temp_folder.h"
#include "test_clock.h"

namespace {

const char kHeaderStart[] = "LogID,ET,";
// How long the run may take to finish its row and end after SIGINT.
const double kStopGraceSeconds = 10.0;
// How long the run may take to reach its header (the cable wait included).
const double kStartAllowanceSeconds = 10.0;
const size_t kPathCapacity = PATH_MAX;

struct Options {
    char program[kPathCapacity];
    char library[kPathCapacity];
    char scenario[kPathCapacity]; // empty: the library's own default
    double seconds;
    long parameters;
    unsigned long address;
    bool keep;
    bool memcheck;
};

struct RunFolders {
    char root[kPathCapacity];
    char home[kPathCapacity];
    char work[kPathCapacity];
};

struct RunResult {
    double bannerSeconds;  // process start to the first console output (the banner)
    double headerSeconds;  // process start to the header on the console; -1 when never seen
    double loggingSeconds; // header to SIGINT
    double userSeconds;
    double systemSeconds;
    int status; // exit status, or -1 when the run did not end by itself
    unsigned long long consoleBytes;
};

double Now() {
    return (double)MonotonicMicroseconds() / 1e6;
}

int CopyOption(char *target, const char *value) {
    size_t length = strlen(value);
    if (length + 1 > kPathCapacity) {
        return -1;
    }
    memcpy(target, value, length + 1);
    return 0;
}

int ParseOptions(int argc, char **argv, Options *options) {
    memset(options, 0, sizeof *options);
    options->seconds = 3.0;
    options->parameters = 10;
    options->address = 0x1000;
    for (int i = 1; i < argc; i++) {
        const char *name = argv[i];
        if (strcmp(name, "--keep") == 0) {
            options->keep = true;
            continue;
        }
        if (strcmp(name, "--memcheck") == 0) {
            options->memcheck = true;
            continue;
        }
        if (i + 1 >= argc) {
            return -1;
        }
        const char *value = argv[++i];
        int result = 0;
        if (strcmp(name, "--program") == 0) {
            result = CopyOption(options->program, value);
        } else if (strcmp(name, "--library") == 0) {
            result = CopyOption(options->library, value);
        } else if (strcmp(name, "--scenario") == 0) {
            result = CopyOption(options->scenario, value);
        } else if (strcmp(name, "--seconds") == 0) {
            options->seconds = strtod(value, nullptr);
        } else if (strcmp(name, "--parameters") == 0) {
            options->parameters = strtol(value, nullptr, 10);
        } else if (strcmp(name, "--address") == 0) {
            options->address = strtoul(value, nullptr, 16);
        } else {
            result = -1;
        }
        if (result != 0) {
            return -1;
        }
    }
    if (options->program[0] == '\0' || options->library[0] == '\0' || options->seconds <= 0.0 ||
        options->parameters < 1) {
        return -1;
    }
    return 0;
}

int CopyFile(const char *from, const char *to) {
    std::string bytes;
    return ReadWholeFile(from, &bytes) == 0 ? WriteWholeFile(to, bytes) : -1;
}

int MakeFolders(const Options *options, RunFolders *folders) {
    if (MakeTempFolder("kestrune-run", folders->root, sizeof folders->root) != 0) {
        return -1;
    }
    char path[kPathCapacity];
    if (JoinPath(folders->home, kPathCapacity, folders->root, "home") != 0 ||
        JoinPath(folders->work, kPathCapacity, folders->root, "work") != 0 ||
        mkdir(folders->home, 0700) != 0 || mkdir(folders->work, 0700) != 0 ||
        WriteRegistration(folders->home, "vecu.json", options->library) != 0) {
        return -1;
    }

    if (JoinPath(path, kPathCapacity, folders->work, "config.txt") != 0) {
        return -1;
    }
    FILE *config = fopen(path, "w");
    if (config == nullptr) {
        return -1;
    }
    fputs("# name:address:size:expression:rate\n", config);
    for (long i = 0; i < options->parameters; i++) {
        fprintf(config, "P%ld:%lX:2:x,4,/:1\n", i, options->address);
    }
    if (fclose(config) != 0) {
        return -1;
    }

    if (options->scenario[0] != '\0') {
        if (JoinPath(path, kPathCapacity, folders->work, "vecu.txt") != 0 ||
            CopyFile(options->scenario, path) != 0) {
            return -1;
        }
    }
    return 0;
}

void RemoveFolders(const RunFolders *folders) {
    RemoveTree(folders->root);
}

// Reads what the run writes to the console until the deadline, noting when
// the header first appears. Returns false at the end of the output.
bool DrainConsole(int fd, double deadline, double start, RunResult *result, char *tail,
                  size_t *tailLength) {
    for (;;) {
        double left = deadline - Now();
        if (left <= 0.0) {
            return true;
        }
        struct pollfd ready = {fd, POLLIN, 0};
        int waited = poll(&ready, 1, (int)(left * 1000.0) + 1);
        if (waited < 0 && errno == EINTR) {
            continue;
        }
        if (waited <= 0) {
            continue;
        }
        char chunk[65536];
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got <= 0) {
            return false;
        }
        double arrived = Now();
        if (result->bannerSeconds < 0.0) {
            result->bannerSeconds = arrived - start;
        }
        result->consoleBytes += (unsigned long long)got;
        if (result->headerSeconds < 0.0) {
            // Keep enough of the text to find the header across two reads.
            size_t keep = sizeof kHeaderStart;
            for (ssize_t i = 0; i < got; i++) {
                if (*tailLength == keep) {
                    memmove(tail, tail + 1, keep - 1);
                    *tailLength -= 1;
                }
                tail[(*tailLength)++] = chunk[i];
                tail[*tailLength] = '\0';
                if (strstr(tail, kHeaderStart) != nullptr) {
                    result->headerSeconds = arrived - start;
                    break;
                }
            }
        }
    }
}

int RunProgram(const Options *options, const RunFolders *folders, RunResult *result) {
    memset(result, 0, sizeof *result);
    result->bannerSeconds = -1.0;
    result->headerSeconds = -1.0;
    result->status = -1;
    std::vector<std::string> command;
    if (options->memcheck) {
        char valgrind[kPathCapacity];
        if (FindInPath("valgrind", valgrind, sizeof valgrind) != 0) {
            errno = ENOENT;
            return -1;
        }
        command = {valgrind, "--tool=memcheck", "--log-file=memcheck.txt"};
    }
    command.push_back(options->program);
    std::vector<std::string> environment =
        EnvironmentWithout({"HOME"}, {std::string("HOME=") + folders->home});
    int console[2];
    if (pipe2(console, O_CLOEXEC) != 0) {
        return -1;
    }
    double start = Now();
    pid_t child = StartChild(command, environment, folders->work, -1, console[1], -1);
    close(console[1]);
    if (child < 0) {
        close(console[0]);
        return -1;
    }
    char tail[sizeof kHeaderStart + 1] = "";
    size_t tailLength = 0;

    // Start-up: the header, within the allowance; then the logging time.
    bool reading = true;
    while (reading && result->headerSeconds < 0.0 && Now() < start + kStartAllowanceSeconds) {
        reading = DrainConsole(console[0], Now() + 0.01, start, result, tail, &tailLength);
    }
    double headerAt = start + result->headerSeconds;
    if (reading && result->headerSeconds >= 0.0) {
        DrainConsole(console[0], headerAt + options->seconds, start, result, tail, &tailLength);
    }
    double stopAt = Now();
    result->loggingSeconds = result->headerSeconds >= 0.0 ? stopAt - headerAt : 0.0;
    kill(child, SIGINT);

    // The row in progress completes, then the run ends by itself.
    double graceEnd = Now() + kStopGraceSeconds;
    int status = 0;
    struct rusage usage;
    memset(&usage, 0, sizeof usage);
    pid_t ended = 0;
    while ((ended = wait4(child, &status, WNOHANG, &usage)) == 0 && Now() < graceEnd) {
        DrainConsole(console[0], Now() + 0.02, start, result, tail, &tailLength);
    }
    if (ended == 0) {
        KillChild(child, &status, &usage);
    } else if (WIFEXITED(status)) {
        result->status = WEXITSTATUS(status);
    }
    close(console[0]);
    result->userSeconds = (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec / 1e6;
    result->systemSeconds = (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec / 1e6;
    return 0;
}

// Rows in log.csv: the complete lines after the header, each ending CR LF.
long CountRows(const RunFolders *folders, bool *wellFormed) {
    char path[kPathCapacity];
    *wellFormed = false;
    if (JoinPath(path, kPathCapacity, folders->work, "log.csv") != 0) {
        return -1;
    }
    LogFile log = ReadLog(path);
    if (!log.exists) {
        return -1;
    }
    *wellFormed = !log.lines.empty() && log.crlfOnly;
    bool cut = !log.bytes.empty() && log.bytes.back() != '\n';
    return (long)log.lines.size() - (cut ? 1 : 0) - 1;
}

// memcheck's summary line "total heap usage: N allocs, ...": N, or -1.
long long HeapAllocations(const RunFolders *folders) {
    char path[kPathCapacity];
    if (JoinPath(path, kPathCapacity, folders->work, "memcheck.txt") != 0) {
        return -1;
    }
    FILE *report = fopen(path, "r");
    if (report == nullptr) {
        return -1;
    }
    long long allocations = -1;
    char line[512];
    while (fgets(line, sizeof line, report) != nullptr) {
        const char *found = strstr(line, "total heap usage: ");
        if (found != nullptr) {
            allocations = strtoll(found + strlen("total heap usage: "), nullptr, 10);
        }
    }
    fclose(report);
    return allocations;
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    if (ParseOptions(argc, argv, &options) != 0) {
        fputs("usage: kestrune_whole_program --program PATH --library PATH [--seconds S]\n"
              "       [--parameters N] [--address HEX] [--scenario FILE] [--memcheck] [--keep]\n",
              stderr);
        return 2;
    }
    RunFolders folders;
    if (MakeFolders(&options, &folders) != 0) {
        fprintf(stderr, "Error: cannot prepare the run folder: %s\n", strerror(errno));
        return 1;
    }
    RunResult result;
    if (RunProgram(&options, &folders, &result) != 0) {
        fprintf(stderr, "Error: cannot start %s: %s\n", options.program, strerror(errno));
        return 1;
    }
    bool wellFormed = false;
    long rows = CountRows(&folders, &wellFormed);
    double exchanges = rows > 0 ? (double)rows * (double)options.parameters : 0.0;
    double cpu = result.userSeconds + result.systemSeconds;

    printf("parameters %ld\n", options.parameters);
    printf("start_to_banner_ms %.3f\n", result.bannerSeconds * 1000.0);
    printf("start_to_header_ms %.3f\n", result.headerSeconds * 1000.0);
    printf("logging_s %.3f\n", result.loggingSeconds);
    printf("rows %ld\n", rows);
    printf("exchanges %.0f\n", exchanges);
    if (result.loggingSeconds > 0.0) {
        printf("exchanges_per_s %.1f\n", exchanges / result.loggingSeconds);
        printf("cpu_share %.4f\n", cpu / result.loggingSeconds);
    }
    printf("cpu_user_s %.3f\ncpu_system_s %.3f\n", result.userSeconds, result.systemSeconds);
    if (exchanges > 0.0) {
        printf("cpu_s_per_1000_exchanges %.5f\n", cpu / exchanges * 1000.0);
    }
    printf("console_bytes %llu\n", result.consoleBytes);
    printf("exit_status %d\n", result.status);
    long long allocations = options.memcheck ? HeapAllocations(&folders) : 0;
    if (options.memcheck) {
        printf("heap_allocations %lld\n", allocations);
    }
    if (options.keep) {
        printf("folder %s\n", folders.root);
    } else {
        RemoveFolders(&folders);
    }

    bool passed = result.status == 0 && result.headerSeconds >= 0.0 && rows > 0 && wellFormed &&
                  allocations >= 0;
    if (!passed) {
        fputs("Error: the run did not log rows and end with status 0\n", stderr);
        return 1;
    }
    return 0;
}
