// kestrune-report [LOG] [-o PAGE]: a log made into one page of charts.
//
// The page is written beside itself under a temporary name of its own and
// put in place only when complete, so a failed or interrupted run leaves an
// existing page as it was, and nothing else behind.
#include <errno.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "live_server.h"
#include "page_writer.h"
#include "report_files.h"

namespace {

// Turns the command line into either a written page or the live view, and the outcome into the
// exit status. ReportMain collects the options in one loop, checks after it which of them go
// together, then hands the log to RunLiveView with --live or to WritePage without it. WritePage
// writes under a temporary name and moves the result into place, undoing its file and folders on
// failure. Errors go to stderr through Print, whose text WriteText puts into the console's
// encoding. On Windows, wmain converts the arguments to UTF-8 first.
const char kUsage[] =
    "Usage: kestrune-report [LOG] [-o PAGE]\n"
    "       kestrune-report --live [LOG] [--port N] [--bind ADDRESS] [--no-browser] [--fresh]\n"
    "Turns a Kestrune log into one HTML page of charts that opens in any browser,\n"
    "offline: one section per run, one chart per column over ET.\n"
    "\n"
    "  LOG                the log to read (default: log.csv in the working directory)\n"
    "  -o, --output PAGE  the page to write (default: LOG with .html for .csv);\n"
    "                     also --output=PAGE\n"
    "      --live         follow LOG as the logger writes it, on a live page in the\n"
    "                     browser, until Ctrl+C; with it:\n"
    "      --port N       the page's port (default: a free one)\n"
    "      --bind ADDRESS listen on ADDRESS, not only 127.0.0.1 (with a warning)\n"
    "      --no-browser   print the page's address, do not open a browser\n"
    "      --fresh        start at the next run, not the last run's start\n"
    "  -h, --help         show this help and end\n"
    "      --version      show the version and end\n"
    "\n"
    "Exit status: 0 when the page is written, 1 when the log cannot be read or the\n"
    "page cannot be written, 2 for a wrong command line.\n";

// kUsage states both values to the user, so the text and these constants change together.
const int kExitFailed = 1;
const int kExitUsage = 2;

// printf for the console: paths in the text show as the console shows them.
#ifdef __GNUC__
__attribute__((format(printf, 2, 3)))
#endif
void Print(FILE *stream, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // The first vsnprintf, which only measures, uses up its argument list; the second needs a copy
    // of its own.
    va_list again;
    va_copy(again, arguments);
    int length = vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    if (length >= 0) {
        std::vector<char> text((size_t)length + 1);
        vsnprintf(text.data(), text.size(), format, again);
        WriteText(stream, text.data());
    }
    va_end(again);
}

// The argument follows the message with nothing between them, so a message that names one ends in
// a space, and the others pass "".
int UsageError(const char *message, const char *argument) {
    Print(stderr, "Error: %s%s\nTry 'kestrune-report --help'.\n", message, argument);
    return kExitUsage;
}

// LOG with ".html" in place of a final ".csv" (in any case), else added.
std::string DefaultPage(const std::string &log) {
    // "run.CSV" gives "run.html", "run.txt" gives "run.txt.html". The length test comes first, so
    // a name under four characters is never indexed before its start.
    size_t length = log.size();
    if (length >= 4 && log[length - 4] == '.' && strchr("cC", log[length - 3]) &&
        strchr("sS", log[length - 2]) && strchr("vV", log[length - 1])) {
        return log.substr(0, length - 4) + ".html";
    }
    return log + ".html";
}

int Fail(const std::string &path, const char *reason) {
    Print(stderr, "Error: %s: %s\n", path.c_str(), reason);
    return kExitFailed;
}

// Takes the error number as a value, because clean-up between the failure and this call may change
// errno.
int FailErrno(const std::string &path, const char *what, int error) {
    Print(stderr, "Error: %s: %s (%s)\n", path.c_str(), what, strerror(error));
    return kExitFailed;
}

const char kNotALog[] = "is a device or a pipe, not a log";

// Checks run before anything is created, so a bad log leaves no folder or file. From
// MakeFoldersAbove on, each failing path must close the log and take back what was made.
int WritePage(const std::string &logPath, const std::string &pagePath) {
    PathKind kind = KindOfPath(logPath.c_str());
    if (kind == kPathMissing) {
        return Fail(logPath, "no such file");
    }
    if (kind == kPathFolder) {
        return Fail(logPath, "is a folder, not a log");
    }
    if (kind == kPathDevice) {
        return Fail(logPath, kNotALog);
    }
    if (kind == kPathUnknown) {
        return FailErrno(logPath, "cannot be read", errno);
    }
    // By the file each names, whatever the spelling.
    if (IsSameFile(logPath.c_str(), pagePath.c_str())) {
        // The finished page replaces whatever has its name, which here would be the log. A page
        // that does not exist yet is the same file as nothing and passes.
        return Fail(pagePath, "is the log itself; give another page name");
    }
    // Asked again on the opened file: KindOfPath on Windows reports no devices, so a name such as
    // NUL is first caught here.
    bool device = false;
    FILE *log = OpenFileToRead(logPath.c_str(), &device);
    if (log == nullptr) {
        return device ? Fail(logPath, kNotALog) : FailErrno(logPath, "cannot be read", errno);
    }
    // A page named in a folder that is not there yet goes into that folder,
    // made now, and removed again when no page comes of it.
    std::vector<std::string> folders;
    if (MakeFoldersAbove(pagePath.c_str(), &folders) != 0) {
        // Saved before the clean-up, whose own calls may overwrite errno. The folders made before
        // the failure are in the list and go too.
        int error = errno;
        RemoveFolders(folders);
        fclose(log);
        return FailErrno(pagePath, "cannot be written: its folder cannot be made", error);
    }
    // A new file, so that no file already there (the log among them) is lost.
    std::string partPath;
    FILE *page = CreateTempFile(pagePath.c_str(), &partPath);
    if (page == nullptr) {
        int error = errno;
        RemoveFolders(folders);
        fclose(log);
        return FailErrno(pagePath, "cannot be written", error);
    }
    // Static, as the stream uses the buffer until fclose, and 64 KiB is much for a stack. setvbuf
    // has to come before the first write.
    static char pageBuffer[1 << 16];
    setvbuf(page, pageBuffer, _IOFBF, sizeof pageBuffer);

    ReportTotals totals;
    errno = 0;
    ReportPageResult result = WriteReportPage(log, page, logPath.c_str(), &totals);
    // Kept before fclose(log), which may change errno.
    int error = errno;
    fclose(log);
    // The last buffered bytes are written only here, so a full disk may show up first at this
    // point. An earlier failure keeps its own result and error number.
    if (fclose(page) != 0 && result == kReportWritten) {
        result = kReportWriteFailed;
        error = errno;
    }
    if (result == kReportWritten && MovePathOver(partPath.c_str(), pagePath.c_str()) != 0) {
        result = kReportWriteFailed;
        error = errno;
    }
    if (result != kReportWritten) {
        // The file goes before the folders, since RemoveFolders removes only empty ones.
        RemovePath(partPath.c_str());
        RemoveFolders(folders);
    }
    // Disarmed only after the move or the removal: until then an interrupt still removes the
    // unfinished file.
    ForgetTempFile();
    switch (result) {
    case kReportWritten:
        break;
    case kReportReadFailed:
        return FailErrno(logPath, "cannot be read", error);
    case kReportEmptyLog:
        return Fail(logPath, "the file is empty");
    case kReportNoHeader:
        return Fail(logPath, "no header line (a line beginning LogID,ET,), so no run to show");
    case kReportWriteFailed:
        return FailErrno(pagePath, "cannot be written", error);
    }

    char summary[256];
    FormatReportSummary(&totals, summary, sizeof summary);
    Print(stdout, "Wrote %s\n%s: %s\n", pagePath.c_str(), logPath.c_str(), summary);
    return 0;
}

// A port number, 0 to 65535; -1 when the text is none.
long PortNumber(const char *text) {
    long port = 0;
    if (*text == '\0') {
        return -1;
    }
    for (const char *c = text; *c != '\0'; c++) {
        // Testing port before the next digit is added keeps it at 655359 or less, so no length of
        // text overflows it. "655360" stops at its sixth digit; "65536" runs to the end and is
        // refused by the last test.
        if (*c < '0' || *c > '9' || port > 65535) {
            return -1;
        }
        port = port * 10 + (*c - '0');
    }
    return port <= 65535 ? port : -1;
}

// The value of option NAME (argv[*i]): "NAME VALUE" or "NAME=VALUE". Null
// when argv[*i] is not that option; *missing when the value is.
const char *OptionValue(int argc, char **argv, int *i, const char *name, bool *missing) {
    size_t length = strlen(name);
    const char *argument = argv[*i];
    *missing = false;
    // A prefix is not enough: "--portable" passes this test for "--port", but the character after
    // the name is neither '=' nor the end, so it is refused below.
    if (strncmp(argument, name, length) != 0) {
        return nullptr;
    }
    if (argument[length] == '=') {
        *missing = argument[length + 1] == '\0';
        return argument + length + 1;
    }
    if (argument[length] != '\0') {
        return nullptr;
    }
    if (*i + 1 == argc || argv[*i + 1][0] == '\0') {
        *missing = true;
        // Not null, so that the caller's chain of tests stops at this option and reports the
        // missing value.
        return argument;
    }
    // Moves the caller's index onto the value, so its loop does not read the value as an argument:
    // for "--port 80" at index 1, *i becomes 2.
    return argv[++*i];
}

} // namespace

int ReportMain(int argc, char **argv) {
    const char *log = nullptr;
    const char *page = nullptr;
    bool live = false;
    const char *liveOption = nullptr; // the first option that needs --live
    LiveOptions liveOptions = {nullptr, nullptr, 0, false, false};
    // Cleared by "--"; every argument after that is a log name, even one that begins with '-'.
    bool options = true;
    for (int i = 1; i < argc; i++) {
        const char *argument = argv[i];
        bool missing = false;
        const char *value = nullptr;
        if (options && strcmp(argument, "--live") == 0) {
            live = true;
        } else if (options &&
                   (strcmp(argument, "--no-browser") == 0 || strcmp(argument, "--fresh") == 0)) {
            // Only noted here, as --live may still follow; the check comes after the loop. The
            // first such option is the one the error names.
            liveOption = liveOption ? liveOption : argument;
            // The third character tells the two apart: 'n' in "--no-browser", 'f' in "--fresh".
            bool *flag = argument[2] == 'n' ? &liveOptions.noBrowser : &liveOptions.fresh;
            *flag = true;
        } else if (options && (value = OptionValue(argc, argv, &i, "--port", &missing))) {
            liveOption = liveOption ? liveOption : "--port";
            long port = missing ? -1 : PortNumber(value);
            if (port < 0) {
                return UsageError("--port needs a port number, 0 to 65535", "");
            }
            // The cast loses nothing, since PortNumber lets through no more than 65535.
            liveOptions.port = (uint16_t)port;
        } else if (options && (value = OptionValue(argc, argv, &i, "--bind", &missing))) {
            liveOption = liveOption ? liveOption : "--bind";
            if (missing) {
                return UsageError("an address must follow ", "--bind");
            }
            liveOptions.bind = value;
        } else if (options && strcmp(argument, "--") == 0) {
            options = false;
        } else if (options && (strcmp(argument, "-h") == 0 || strcmp(argument, "--help") == 0)) {
            // WriteText, not Print: the help is plain text, not a format. Arguments after --help
            // are not looked at, but an error before it has already ended the program.
            WriteText(stdout, kUsage);
            return 0;
        } else if (options && strcmp(argument, "--version") == 0) {
            Print(stdout, "kestrune-report %s\n", KESTRUNE_VERSION);
            return 0;
        } else if (options && (strcmp(argument, "-o") == 0 || strcmp(argument, "--output") == 0)) {
            if (i + 1 == argc || argv[i + 1][0] == '\0') {
                return UsageError("a page name must follow ", argument);
            }
            // When the page is named more than once, the last name counts.
            page = argv[++i];
        } else if (options && strncmp(argument, "--output=", 9) == 0) {
            if (argument[9] == '\0') {
                return UsageError("a page name must follow ", argument);
            }
            page = argument + 9;
        } else if (options && argument[0] == '-' && argument[1] != '\0') {
            // A lone "-" does not come here; it is taken as the name of a log.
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
    if (live && page != nullptr) {
        return UsageError("--live writes no page; leave out ", "-o");
    }
    if (!live && liveOption != nullptr) {
        return UsageError("only with --live: ", liveOption);
    }
    if (live) {
        // Borrowed from logPath, which lives until RunLiveView has returned.
        liveOptions.log = logPath.c_str();
        return RunLiveView(&liveOptions);
    }
    std::string pagePath = page ? page : DefaultPage(logPath);
    return WritePage(logPath, pagePath);
}

#ifdef _WIN32
// Explorer hands a dropped file's full path as the only argument, in UTF-16.
int wmain(int argc, wchar_t **argv) {
    // Owns the converted texts that the pointers below lead into, so it must not grow or change
    // once those are taken.
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; i++) {
        arguments.push_back(Utf8FromWide(argv[i]));
    }
    std::vector<char *> pointers;
    for (std::string &argument : arguments) {
        pointers.push_back(&argument[0]);
    }
    // Ends the list as a C argv ends, with a null after the last argument; argc does not count it.
    pointers.push_back(nullptr);
    int status = ReportMain(argc, pointers.data());
    HoldConsoleWindow(status);
    return status;
}
#else
int main(int argc, char **argv) {
    return ReportMain(argc, argv);
}
#endif
