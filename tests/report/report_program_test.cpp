// kestrune-report as a program: where the page goes, what it prints, and
// the logs it refuses with one line, status 1 and no page.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
}

// Each refused log: one line naming it and the reason, status 1, and the page
// that was there before left as it was.
TEST_F(ReportProgramTest, RefusesLogsItCannotShow) {
    ASSERT_EQ(0, mkdir(In("folder.csv").c_str(), 0755));
    WriteAll(In("empty.csv"), "");
    WriteAll(In("headless.csv"), "1, 0.00, 85.00, \r\nnot a log\r\n");
    struct Refusal {
        std::string log;
        std::string page;
        std::string message;
    };
    const std::vector<Refusal> refusals = {
        {"missing.csv", "missing.html", "Error: missing.csv: no such file\n"},
        {"folder.csv", "folder.html", "Error: folder.csv: is a folder, not a log\n"},
        // Fails on reading even for root: the kernel refuses to read it at 0.
        {"/proc/self/mem", "mem.html",
         "Error: /proc/self/mem: cannot be read (Input/output "
         "error)\n"},
        {"empty.csv", "empty.html", "Error: empty.csv: the file is empty\n"},
        {"headless.csv", "headless.html",
         "Error: headless.csv: no header line (a line beginning "
         "LogID,ET,), so no run to show\n"},
        {"empty.csv", "empty.csv",
         "Error: empty.csv: is the log itself; give another page "
         "name\n"},
    };
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.log);
        bool pageIsLog = refusal.page == refusal.log;
        if (!pageIsLog) {
            WriteAll(In(refusal.page), "the page from before");
        }
        Outcome run = Report(refusal.log + " -o " + refusal.page);
        EXPECT_EQ(1, run.status);
        EXPECT_EQ(refusal.message, run.err);
        EXPECT_EQ("", run.out);
        if (!pageIsLog) {
            EXPECT_EQ("the page from before", ReadAll(In(refusal.page)));
        }
        EXPECT_FALSE(Exists(In(refusal.page + ".part")));
    }
    // A page that cannot be written.
    WriteAll(In("log.csv"), kLog);
    Outcome run = Report("-o no-such-folder/log.html");
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("Error: no-such-folder/log.html: cannot be written (No such file or directory)\n",
              run.err);
}

} // namespace
