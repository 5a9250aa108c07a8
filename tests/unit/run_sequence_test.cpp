// The run's fatal exits: each prints its line after the banner, pauses
// 2000 ms and gives -1. (Whole runs are tested end to end elsewhere.)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "logfile/log_output.h"
#include "run/run_sequence.h"
#include "run/stop_request.h"
#include "test_support.h"

namespace {

const char kBannerText[] = "Kestrune: Version 1.1\n";

std::string OpenPortRegistration(const std::string &library) {
    return "{\"NAME\": \"OpenPort 2.0 J2534 ISO/CAN/VPW/PWM\", \"VENDOR\": \"Tactrix Inc.\", "
           "\"FUNCTION_LIB\": \"" +
           library + "\"}\n";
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
    }
    void TearDown() override {
        cwd_.reset();
        home_variable_.reset();
        StopFlag.store(0);
    }
    void RegisterFakeLibrary() {
        ASSERT_EQ(0, mkdir(home_.At(".passthru").c_str(), 0700));
        WriteFileBytes(home_.At(".passthru/op20.json"),
                       OpenPortRegistration(FAKE_PASSTHRU_FULL_PATH));
    }
    // Runs the logger; its result, what it printed and how long it took.
    int Run(std::string *printed, double *seconds) {
        testing::internal::CaptureStdout();
        auto start = std::chrono::steady_clock::now();
        int result = RunLogger();
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        *printed = testing::internal::GetCapturedStdout();
        return result;
    }

    TempFolder home_;
    TempFolder root_;
    std::unique_ptr<HomeVariable> home_variable_;
    std::unique_ptr<WorkingDirectory> cwd_;
};

TEST_F(FatalExitTest, NoLibrary) {
    std::string printed;
    double seconds = 0;
    EXPECT_EQ(-1, Run(&printed, &seconds));
    EXPECT_EQ(std::string(kBannerText) + "Error: There is a problem with your OP2.0 DLL's...\n",
              printed);
    EXPECT_GE(seconds, 0.9 * 2.0);
    EXPECT_EQ(kBannerText, std::string(kBanner));
}

TEST_F(FatalExitTest, NoConfigTxt) {
    RegisterFakeLibrary();
    std::string printed;
    double seconds = 0;
    EXPECT_EQ(-1, Run(&printed, &seconds));
    EXPECT_EQ(std::string(kBannerText) + "Error: No config.txt\n", printed);
    EXPECT_GE(seconds, 0.9 * 2.0);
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
    double seconds = 0;
    int result = Run(&printed, &seconds);
    close(holder);
    EXPECT_EQ(-1, result);
    EXPECT_EQ(std::string(kBannerText) + "Error: Can't open log.csv\n", printed);
    EXPECT_GE(seconds, 0.9 * 2.0);
    EXPECT_EQ("earlier\r\n", ReadFileBytes("log.csv"));
}

} // namespace
