// kestrune-report as a program: where the page goes, what it prints, and
// the logs it refuses with one line, status 1 and no page.
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_bytes.h"
#include "temp_folder.h"

namespace {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// A file that is missing reads as empty.
std::string ReadAll(const std::string &path) {
    std::string bytes;
    ReadWholeFile(path.c_str(), &bytes);
    return bytes;
}

void WriteAll(const std::string &path, const std::string &text) {
    EXPECT_EQ(0, WriteWholeFile(path.c_str(), text)) << path;
}

bool Exists(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

class ReportProgramTest : public testing::Test {
  protected:
    void SetUp() override {
        char path[4096];
        ASSERT_EQ(0, MakeTempFolder("kestrune-report-test", path, sizeof path));
        folder_ = path;
    }
    void TearDown() override {
        EXPECT_EQ(0, RemoveTree(folder_.c_str()));
    }
    std::string In(const std::string &name) const {
        return folder_ + "/" + name;
    }
    // The program in the test's folder; arguments are shell words.
    Outcome Report(const std::string &arguments) const {
        std::string command = "cd '" + folder_ + "' && '" KESTRUNE_REPORT_PROGRAM "' " + arguments +
                              " >out.txt 2>err.txt";
        int status = system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(In("out.txt")),
                ReadAll(In("err.txt"))};
    }
    // The names in the test's folder, but for the program's own output.
    std::set<std::string> Listing() const {
        std::set<std::string> names;
        DIR *folder = opendir(folder_.c_str());
        EXPECT_NE(nullptr, folder);
        if (folder == nullptr) {
            return names;
        }
        for (struct dirent *entry = readdir(folder); entry != nullptr; entry = readdir(folder)) {
            std::string name = entry->d_name;
            if (name != "." && name != ".." && name != "out.txt" && name != "err.txt") {
                names.insert(name);
            }
        }
        closedir(folder);
        return names;
    }
    std::string folder_;
};

const char kLog[] = "LogID,ET,Coolant,Speed,\r\n1, 0.00, 85.00, 812.25, \r\n"
                    "2, 0.01, 85.00, 815.50, \r\n3, 0.0";

TEST_F(ReportProgramTest, WritesThePageBesideTheLogAndSaysWhere) {
    WriteAll(In("log.csv"), kLog);
    Outcome run = Report("");
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ("Wrote log.html\nlog.csv: 1 run, 2 rows, 2 columns; 1 line skipped, the first at "
              "line 4\n",
              run.out);
    EXPECT_EQ("", run.err);
    std::string page = ReadAll(In("log.html"));
    EXPECT_EQ(0u, page.find("<!DOCTYPE html>"));
    EXPECT_NE(std::string::npos, page.find("1 line skipped (not a row of its header), the first "
                                           "at line 4."));
    EXPECT_FALSE(Exists(In("log.html.part")));

    // A dropped file: its full path as the only argument, the page beside it.
    ASSERT_EQ(0, mkdir(In("drive").c_str(), 0755));
    WriteAll(In("drive/RUN.CSV"), kLog);
    run = Report("'" + In("drive/RUN.CSV") + "'");
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_TRUE(Exists(In("drive/RUN.html")));

    run = Report("-o other.htm log.csv");
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ(0u, run.out.find("Wrote other.htm\n"));
    EXPECT_EQ(page, ReadAll(In("other.htm")));
}

TEST_F(ReportProgramTest, AnswersHelpAndVersion) {
    Outcome run = Report("--version");
    EXPECT_EQ(0, run.status);
    EXPECT_EQ("kestrune-report " KESTRUNE_VERSION "\n", run.out);
    run = Report("--help");
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(0u, run.out.find("Usage: kestrune-report [LOG] [-o PAGE]\n"));
    for (const char *wrong : {"--frobnicate", "-o", "a.csv b.csv"}) {
        run = Report(wrong);
        EXPECT_EQ(2, run.status) << wrong;
        EXPECT_EQ(0u, run.err.find("Error: ")) << wrong;
    }
    // A page option with no name after it says what must follow it.
    for (const char *option : {"-o", "--output", "--output="}) {
        run = Report(std::string("log.csv ") + option);
        EXPECT_EQ(2, run.status) << option;
        EXPECT_EQ(std::string("Error: a page name must follow ") + option +
                      "\nTry 'kestrune-report --help'.\n",
                  run.err);
    }
}

// Each refused log: one line naming it and the reason, status 1, and the page
// that was there before left as it was.
TEST_F(ReportProgramTest, RefusesLogsItCannotShow) {
    ASSERT_EQ(0, mkdir(In("folder.csv").c_str(), 0755));
    ASSERT_EQ(0, mkdir(In("drive").c_str(), 0755));
    WriteAll(In("empty.csv"), "");
    WriteAll(In("headless.csv"), "1, 0.00, 85.00, \r\nnot a log\r\n");
    WriteAll(In("log.csv"), kLog);
    ASSERT_EQ(0, symlink("log.csv", In("alias.html").c_str()));
    // A pipe that no one writes: the program must not wait for a writer.
    ASSERT_EQ(0, mkfifo(In("fifo.csv").c_str(), 0644));
    struct Refusal {
        std::string log;
        std::string page;
        bool pageIsLog; // the page's name leads to the log
        std::string message;
    };
    const std::vector<Refusal> refusals = {
        {"missing.csv", "missing.html", false, "Error: missing.csv: no such file\n"},
        {"folder.csv", "folder.html", false, "Error: folder.csv: is a folder, not a log\n"},
        // Fails on reading even for root: the kernel refuses to read it at 0.
        {"/proc/self/mem", "mem.html", false,
         "Error: /proc/self/mem: cannot be read (Input/output "
         "error)\n"},
        // Endless, or waiting for a writer: never read.
        {"/dev/zero", "zero.html", false, "Error: /dev/zero: is a device or a pipe, not a log\n"},
        {"fifo.csv", "fifo.html", false, "Error: fifo.csv: is a device or a pipe, not a log\n"},
        {"empty.csv", "empty.html", false, "Error: empty.csv: the file is empty\n"},
        {"headless.csv", "headless.html", false,
         "Error: headless.csv: no header line (a line beginning "
         "LogID,ET,), so no run to show\n"},
        {"empty.csv", "empty.csv", true,
         "Error: empty.csv: is the log itself; give another page "
         "name\n"},
        // The same file by other names: a link, a way through a folder.
        {"log.csv", "alias.html", true,
         "Error: alias.html: is the log itself; give another page name\n"},
        {"log.csv", "drive/../log.csv", true,
         "Error: drive/../log.csv: is the log itself; give another page name\n"},
        {"drive/../alias.html", "./log.csv", true,
         "Error: ./log.csv: is the log itself; give another page name\n"},
    };
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.log + " -o " + refusal.page);
        if (!refusal.pageIsLog) {
            WriteAll(In(refusal.page), "the page from before");
        }
        std::set<std::string> before = Listing();
        Outcome run = Report(refusal.log + " -o " + refusal.page);
        EXPECT_EQ(1, run.status);
        EXPECT_EQ(refusal.message, run.err);
        EXPECT_EQ("", run.out);
        if (!refusal.pageIsLog) {
            EXPECT_EQ("the page from before", ReadAll(In(refusal.page)));
        }
        // Nothing left behind, the log as it was.
        EXPECT_EQ(before, Listing());
        EXPECT_EQ(kLog, ReadAll(In("log.csv")));
    }
    // A page whose folder cannot be made: a file stands in its way.
    std::set<std::string> before = Listing();
    Outcome run = Report("-o log.csv/runs/log.html");
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("Error: log.csv/runs/log.html: cannot be written: its folder cannot be made (Not a "
              "directory)\n",
              run.err);
    EXPECT_EQ(before, Listing());
}

// A page named in folders that are not there: they are made, and the page
// written into them; when no page comes of it, none of them is left.
TEST_F(ReportProgramTest, MakesThePagesMissingFolders) {
    WriteAll(In("log.csv"), kLog);
    WriteAll(In("empty.csv"), "");
    ASSERT_EQ(0, mkdir(In("runs").c_str(), 0755));
    struct Case {
        std::string arguments;
        std::string page; // in the test's folder
    };
    const std::vector<Case> cases = {
        {"-o new/friday.html", "new/friday.html"},
        {"log.csv --output='My Runs/2026/12/friday.html'", "My Runs/2026/12/friday.html"},
        {"-o runs//saturday//night.html", "runs/saturday/night.html"},
        {"-o '" + In("deep/er/") + "/sunday.html'", "deep/er/sunday.html"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments);
        Outcome run = Report(c.arguments);
        EXPECT_EQ(0, run.status) << run.err;
        EXPECT_EQ("", run.err);
        EXPECT_EQ(0u, ReadAll(In(c.page)).find("<!DOCTYPE html>"));
    }
    std::set<std::string> before = Listing();
    for (const char *refused : {"empty.csv -o gone/empty.html", "empty.csv -o runs/a/b/c.html",
                                "missing.csv -o gone/missing.html"}) {
        SCOPED_TRACE(refused);
        Outcome run = Report(refused);
        EXPECT_EQ(1, run.status);
        EXPECT_EQ(before, Listing());
        EXPECT_FALSE(Exists(In("runs/a")));
    }
}

// A log named as the temporary page would be named after the page: the page
// is written and the log stays.
TEST_F(ReportProgramTest, KeepsALogNamedLikeATemporaryPage) {
    WriteAll(In("p.html.part"), kLog);
    Outcome run = Report("p.html.part -o p.html");
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ(kLog, ReadAll(In("p.html.part")));
    EXPECT_EQ(0u, ReadAll(In("p.html")).find("<!DOCTYPE html>"));
    EXPECT_EQ((std::set<std::string>{"p.html", "p.html.part"}), Listing());
}

// Ended by a signal in the middle of a long log: the temporary page goes, the
// page from before stays, and the program ends as the signal ends it.
TEST_F(ReportProgramTest, RemovesTheTemporaryPageWhenEnded) {
    // 8 GiB that take no room: NUL bytes the reader passes over for seconds.
    WriteAll(In("long.csv"), kLog);
    ASSERT_EQ(0, truncate(In("long.csv").c_str(), (off_t)8 << 30));
    WriteAll(In("long.html"), "the page from before");
    const std::set<std::string> before = Listing();
    for (int ending : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(ending));
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // As from a terminal, whatever this process ignores or blocks.
            signal(SIGINT, SIG_DFL);
            signal(SIGTERM, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            if (chdir(folder_.c_str()) == 0) {
                execl(KESTRUNE_REPORT_PROGRAM, KESTRUNE_REPORT_PROGRAM, "long.csv",
                      (char *)nullptr);
            }
            _exit(127);
        }
        // The program's own evidence: its temporary page, beside the page.
        bool writing = false;
        for (int wait = 0; wait < 20000 && !writing; wait++) {
            for (const std::string &name : Listing()) {
                writing = writing || (name.find("long.html.") == 0 && name != "long.html");
            }
            if (!writing) {
                struct timespec pause = {0, 1000000};
                nanosleep(&pause, nullptr);
            }
        }
        EXPECT_TRUE(writing) << "no temporary page in 20 s";
        ASSERT_EQ(0, kill(child, ending));
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending) << status;
        EXPECT_EQ(before, Listing());
        EXPECT_TRUE(ReadAll(In("long.html")) == "the page from before");
    }
}

// The live view's command line and the logs and addresses it refuses, each
// before it would begin to serve (a run that serves is ended at 20 s).
TEST_F(ReportProgramTest, RefusesWrongLiveViewsBeforeServing) {
    ASSERT_EQ(0, mkdir(In("folder.csv").c_str(), 0755));
    const std::string again = "Try 'kestrune-report --help'.\n";
    struct Refusal {
        const char *arguments;
        int status;
        std::string err; // what stderr begins with
    } refusals[] = {
        {"--port 80", 2, "Error: only with --live: --port\n" + again},
        {"--fresh log.csv", 2, "Error: only with --live: --fresh\n" + again},
        {"--live -o x.html", 2, "Error: --live writes no page; leave out -o\n" + again},
        {"--live --port 65536", 2, "Error: --port needs a port number, 0 to 65535\n" + again},
        {"--live --port=", 2, "Error: --port needs a port number, 0 to 65535\n" + again},
        {"--live --port -1", 2, "Error: --port needs a port number, 0 to 65535\n" + again},
        {"--live --bind", 2, "Error: an address must follow --bind\n" + again},
        {"--live --no-browser --bind nowhere", 1, "Error: --bind nowhere: not an IP address\n"},
        {"--live --no-browser folder.csv", 1, "Error: folder.csv: is a folder, not a log\n"},
        {"--live --no-browser /dev/zero", 1,
         "Error: /dev/zero: is a device or a pipe, not a log\n"},
        // A documentation address, on no interface of this machine.
        {"--live --no-browser --bind=192.0.2.1", 1, "Error: cannot listen on 192.0.2.1 port 0 ("},
    };
    for (const Refusal &refusal : refusals) {
        std::string command = "cd '" + folder_ + "' && timeout 20 '" KESTRUNE_REPORT_PROGRAM "' " +
                              refusal.arguments + " >out.txt 2>err.txt";
        int status = system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << refusal.arguments;
        EXPECT_EQ(refusal.status, WEXITSTATUS(status)) << refusal.arguments;
        std::string err = ReadAll(In("err.txt"));
        EXPECT_EQ(0u, err.find(refusal.err)) << refusal.arguments << ": " << err;
        EXPECT_EQ("", ReadAll(In("out.txt"))) << refusal.arguments;
    }
    EXPECT_EQ((std::set<std::string>{"folder.csv"}), Listing());
}

} // namespace
