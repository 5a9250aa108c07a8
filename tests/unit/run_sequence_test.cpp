// The run's fatal exits: each prints its line after the banner, pauses
// 2000 ms and gives -1. The pause is asked of the fake clock's sleep, so
// these tests do not wait; the end-to-end fatal cases time the real one.
// (Whole runs are tested end to end elsewhere.)
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logfile/log_output.h"
#include "platform/platform.h"
#include "registration_file.h"
#include "run/run_sequence.h"
#include "run/stop_request.h"
#include "test_clock.h"
#include "test_support.h"

namespace {

const char kBannerText[] = "Kestrune: Version 1.1\n";

// How much the program had written to stdout at each sleep: a pause after
// the message must find the whole message out.
std::vector<long> gPrintedAtSleep;

void RecordingSleep(uint32_t milliseconds) {
    fflush(stdout);
    struct stat status;
    gPrintedAtSleep.push_back(fstat(STDOUT_FILENO, &status) == 0 ? (long)status.st_size : -1);
    FakeClockSleep(milliseconds);
}

// A home folder, and a working directory "work" inside a folder of its own,
// so that neither holds a config.txt unless a test puts one there.
class FatalExitTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(home_.path().empty());
        ASSERT_FALSE(root_.path().empty());
        ASSERT_EQ(0, mkdir(root_.At("work").c_str(), 0700));
        home_variable_.reset(new HomeVariable(home_.path()));
        cwd_.reset(new WorkingDirectory(root_.At("work")));
        ResetFakeClock();
        gPrintedAtSleep.clear();
        SetSleepSource(RecordingSleep);
    }
    void TearDown() override {
        SetSleepSource(nullptr);
        cwd_.reset();
        home_variable_.reset();
        StopFlag.store(0);
    }
    void RegisterFakeLibrary() {
        ASSERT_EQ(0, WriteRegistration(home_.path().c_str(), "op20.json", FAKE_PASSTHRU_FULL_PATH));
    }
    // Runs the logger; its result and what it printed.
    int Run(std::string *printed) {
        testing::internal::CaptureStdout();
        int result = RunLogger();
        *printed = testing::internal::GetCapturedStdout();
        return result;
    }
    // The run's one sleep was the 2 s pause, after all it printed.
    void ExpectPauseAfter(const std::string &printed) {
        EXPECT_EQ(std::vector<uint32_t>{2000}, gFakeClock.sleeps) << "sleeps, in ms";
        EXPECT_EQ(std::vector<long>{(long)printed.size()}, gPrintedAtSleep)
            << "bytes on stdout when the pause began";
    }

    TempFolder home_;
    TempFolder root_;
    std::unique_ptr<HomeVariable> home_variable_;
    std::unique_ptr<WorkingDirectory> cwd_;
};

TEST_F(FatalExitTest, NoLibrary) {
    std::string printed;
    EXPECT_EQ(-1, Run(&printed));
    EXPECT_EQ(std::string(kBannerText) + "Error: There is a problem with your OP2.0 DLL's...\n",
              printed);
    ExpectPauseAfter(printed);
    EXPECT_EQ(kBannerText, std::string(kBanner));
}

TEST_F(FatalExitTest, NoConfigTxt) {
    RegisterFakeLibrary();
    std::string printed;
    EXPECT_EQ(-1, Run(&printed));
    EXPECT_EQ(std::string(kBannerText) + "Error: No config.txt\n", printed);
    ExpectPauseAfter(printed);
    struct stat status;
    EXPECT_NE(0, stat("log.csv", &status)) << "log.csv was made";
}

TEST_F(FatalExitTest, LogCsvInUse) {
    RegisterFakeLibrary();
    // A parameter file without entries: nothing is left allocated on this path.
    WriteFileBytes("config.txt", "# no parameters\n");
    WriteFileBytes("log.csv", "earlier\r\n");
    int holder = open("log.csv", O_WRONLY | O_APPEND);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(0, flock(holder, LOCK_EX | LOCK_NB));
    std::string printed;
    int result = Run(&printed);
    close(holder);
    EXPECT_EQ(-1, result);
    EXPECT_EQ(std::string(kBannerText) + "Error: Can't open log.csv\n", printed);
    ExpectPauseAfter(printed);
    EXPECT_EQ("earlier\r\n", ReadFileBytes("log.csv"));
}

} // namespace
