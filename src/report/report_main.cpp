// kestrune-report [LOG] [-o PAGE]: a log made into one page of charts.
//
// The page is written beside itself under a temporary name and put in place
// only when complete, so a failed run leaves an existing page as it was.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "page_writer.h"
#include "report_files.h"

namespace {

const char kUsage[] =
    "Usage: kestrune-report [LOG] [-o PAGE]\n"
    "Turns a Kestrune log into one HTML page of charts that opens in any browser,\n"
    "offline: one section per run, one chart per column over ET.\n"
    "\n"
    "  LOG                the log to read (default: log.csv in the working directory)\n"
    "  -o, --output PAGE  the page to write (default: LOG with .html for .csv);\n"
    "                     also --output=PAGE\n"
    "  -h, --help         show this help and end\n"
    "      --version      show the version and end\n"
    "\n"
    "Exit status: 0 when the page is written, 1 when the log cannot be read or the\n"
    "page cannot be written, 2 for a wrong command line.\n";

const int kExitFailed = 1;
const int kExitUsage = 2;

int UsageError(const char *message, const char *argument) {
    fprintf(stderr, "Error: %s%s\nTry 'kestrune-report --help'.\n", message, argument);
    return kExitUsage;
}

// LOG with ".html" in place of a final ".csv" (in any case), else added.
std::string DefaultPage(const std::string &log) {
    size_t length = log.size();
    if (length >= 4 && log[length - 4] == '.' && strchr("cC", log[length - 3]) &&
        strchr("sS", log[length - 2]) && strchr("vV", log[length - 1])) {
        return log.substr(0, length - 4) + ".html";
    }
    return log + ".html";
}

int Fail(const std::string &path, const char *reason) {
    fprintf(stderr, "Error: %s: %s\n", path.c_str(), reason);
    return kExitFailed;
}

int FailErrno(const std::string &path, const char *what, int error) {
    fprintf(stderr, "Error: %s: %s (%s)\n", path.c_str(), what, strerror(error));
    return kExitFailed;
}

int WritePage(const std::string &logPath, const std::string &pagePath) {
    PathKind kind = KindOfPath(logPath.c_str());
    if (kind == kPathMissing) {
        return Fail(logPath, "no such file");
    }
    if (kind == kPathFolder) {
        return Fail(logPath, "is a folder, not a log");
    }
    if (kind == kPathUnknown) {
        return FailErrno(logPath, "cannot be read", errno);
    }
    if (IsSamePath(logPath.c_str(), pagePath.c_str())) {
        return Fail(pagePath, "is the log itself; give another page name");
    }
    FILE *log = OpenPath(logPath.c_str(), "rb");
    if (log == nullptr) {
        return FailErrno(logPath, "cannot be read", errno);
    }
    std::string partPath = pagePath + ".part";
    FILE *page = OpenPath(partPath.c_str(), "wb");
    if (page == nullptr) {
        int error = errno;
        fclose(log);
        return FailErrno(pagePath, "cannot be written", error);
    }
    static char pageBuffer[1 << 16];
    setvbuf(page, pageBuffer, _IOFBF, sizeof pageBuffer);

    ReportTotals totals;
    errno = 0;
    int result = WriteReportPage(log, page, logPath.c_str(), &totals);
    int error = errno;
    fclose(log);
    if (fclose(page) != 0 && result == 0) {
        result = kReportWriteFailed;
        error = errno;
    }
    if (result != 0) {
        RemovePath(partPath.c_str());
    }
    switch (result) {
    case 0:
        break;
    case kReportReadFailed:
        return FailErrno(logPath, "cannot be read", error);
    case kReportEmptyLog:
        return Fail(logPath, "the file is empty");
    case kReportNoHeader:
        return Fail(logPath, "no header line (a line beginning LogID,ET,), so no run to show");
    default:
        return FailErrno(pagePath, "cannot be written", error);
    }
    if (MovePathOver(partPath.c_str(), pagePath.c_str()) != 0) {
        int replaceError = errno;
        RemovePath(partPath.c_str());
        return FailErrno(pagePath, "cannot be written", replaceError);
    }

    char summary[256];
    FormatReportSummary(&totals, summary, sizeof summary);
    printf("Wrote %s\n%s: %s\n", pagePath.c_str(), logPath.c_str(), summary);
    return 0;
}

} // namespace

int ReportMain(int argc, char **argv) {
    const char *log = nullptr;
    const char *page = nullptr;
    bool options = true;
    for (int i = 1; i < argc; i++) {
        const char *argument = argv[i];
        if (options && strcmp(argument, "--") == 0) {
            options = false;
        } else if (options && (strcmp(argument, "-h") == 0 || strcmp(argument, "--help") == 0)) {
            fputs(kUsage, stdout);
            return 0;
        } else if (options && strcmp(argument, "--version") == 0) {
            printf("kestrune-report %s\n", KESTRUNE_VERSION);
            return 0;
        } else if (options && (strcmp(argument, "-o") == 0 || strcmp(argument, "--output") == 0)) {
            if (i + 1 == argc || argv[i + 1][0] == '\0') {
                return UsageError("a page name must follow ", argument);
            }
            page = argv[++i];
        } else if (options && strncmp(argument, "--output=", 9) == 0 && argument[9] != '\0') {
            page = argument + 9;
        } else if (options && argument[0] == '-' && argument[1] != '\0') {
            return UsageError("unknown option ", argument);
        } else if (log != nullptr) {
            return UsageError("one log at a time; also given: ", argument);
        } else if (argument[0] == '\0') {
            return UsageError("an empty log name", "");
        } else {
            log = argument;
        }
    }
    std::string logPath = log ? log : "log.csv";
    std::string pagePath = page ? page : DefaultPage(logPath);
    return WritePage(logPath, pagePath);
}
