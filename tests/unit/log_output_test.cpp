// log.csv and its console echo: the header, the rows' formats, whole rows
// only, and the exclusive open.
#include <float.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logfile/log_output.h"
#include "params/parameter_table.h"
#include "test_support.h"

namespace {

ParameterTable TableNamed(const std::vector<std::string> &names) {
    ParameterTable table = {nullptr, 0};
    for (const std::string &name : names) {
        EXPECT_EQ(0, AddParameter(&table, name.c_str(), 1, 1, "x", 1));
    }
    return table;
}

// A log stream on two temporary files, one for log.csv and one for the console.
class LogStreamTest : public testing::Test {
  protected:
    void SetUp() override {
        file_ = tmpfile();
        console_ = tmpfile();
        ASSERT_NE(nullptr, file_);
        ASSERT_NE(nullptr, console_);
    }
    void TearDown() override {
        if (attached_) {
            ReleaseLogBuffer(&log_);
        }
        ReleaseParameterTable(&table_);
        fclose(file_);
        fclose(console_);
    }
    void Attach(const std::vector<std::string> &names) {
        table_ = TableNamed(names);
        ASSERT_EQ(0, AttachLog(&log_, file_, console_, &table_));
        attached_ = true;
    }
    std::string File() {
        return FileContents(file_);
    }
    size_t FileSize() {
        struct stat status;
        EXPECT_EQ(0, fstat(fileno(file_), &status));
        return (size_t)status.st_size;
    }
    std::string Console() {
        return FileContents(console_);
    }

    FILE *file_ = nullptr;
    FILE *console_ = nullptr;
    ParameterTable table_ = {nullptr, 0};
    LogStream log_;
    bool attached_ = false;
};

struct HeaderCase {
    const char *label;
    std::vector<std::string> names;
    std::string line; // without its line end
};

void PrintTo(const HeaderCase &c, std::ostream *os) {
    *os << c.label;
}

const HeaderCase kHeaderCases[] = {
    {"Empty", {}, "LogID,ET,"},
    {"OneName", {"Coolant"}, "LogID,ET,Coolant,"},
    {"TwoNames", {"Coolant", "Speed"}, "LogID,ET,Coolant,Speed,"},
    {"NamesVerbatim", {" Spaced name ", "a,b", ""}, "LogID,ET, Spaced name ,a,b,,"},
    {"LongestNames",
     {std::string(254, 'a'), std::string(254, 'b')},
     "LogID,ET," + std::string(254, 'a') + "," + std::string(254, 'b') + ","},
};

class LogHeaderTest : public LogStreamTest, public testing::WithParamInterface<HeaderCase> {};

TEST_P(LogHeaderTest, GoesToTheFileAndTheConsole) {
    const HeaderCase &c = GetParam();
    Attach(c.names);
    WriteLogHeader(&log_, &table_);
    EXPECT_EQ(c.line + "\n", Console());
    FlushLog(&log_);
    EXPECT_EQ(c.line + "\r\n", File());
}

INSTANTIATE_TEST_SUITE_P(Names, LogHeaderTest, testing::ValuesIn(kHeaderCases),
                         [](const testing::TestParamInfo<HeaderCase> &info) {
                             return std::string(info.param.label);
                         });

struct RowCase {
    const char *label;
    uint32_t logId;
    double elapsed;
    std::vector<double> values;
    std::string line; // without its line end
};

void PrintTo(const RowCase &c, std::ostream *os) {
    *os << c.label;
}

std::vector<RowCase> RowCases() {
    return {
        {"Example", 5, 0.514, {85.0, 42.25}, "5, 0.51, 85.00, 42.25, "},
        {"NoValues", 1, 0.0, {}, "1, 0.00, "},
        {"Negative", 2, 1.0, {-5.0, -0.001, -40.0}, "2, 1.00, -5.00, -0.00, -40.00, "},
        {"Rounding", 3, 2.675, {0.005, 1.005, 2.675, 0.125}, "3, 2.67, 0.01, 1.00, 2.67, 0.12, "},
        {"LargestLogIdIsUnsigned",
         4294967295u,
         4294967295.0 / 1000.0,
         {0.0},
         "4294967295, 4294967.29, 0.00, "},
        {"LogIdAboveSignedRange", 2147483648u, 0.5, {1.0}, "2147483648, 0.50, 1.00, "},
        {"Large", 6, 12345.678, {1e15, 65535.0}, "6, 12345.68, 1000000000000000.00, 65535.00, "},
        {"InfinityAndNan", 7, 0.0, {INFINITY, -INFINITY, NAN}, "7, 0.00, inf, -inf, nan, "},
    };
}

class LogRowTest : public LogStreamTest, public testing::WithParamInterface<RowCase> {};

TEST_P(LogRowTest, HasItsFormats) {
    const RowCase &c = GetParam();
    Attach(std::vector<std::string>(c.values.size(), "P"));
    for (bool echo : {false, true}) {
        SCOPED_TRACE(echo ? "echoed" : "not echoed");
        BeginLogRow(&log_, c.logId, c.elapsed, echo);
        for (double value : c.values) {
            WriteLogValue(&log_, value);
        }
        EndLogRow(&log_);
    }
    FlushLog(&log_);
    EXPECT_EQ(c.line + "\r\n" + c.line + "\r\n", File());
    EXPECT_EQ(c.line + "\n", Console());
}

INSTANTIATE_TEST_SUITE_P(Rows, LogRowTest, testing::ValuesIn(RowCases()),
                         [](const testing::TestParamInfo<RowCase> &info) {
                             return std::string(info.param.label);
                         });

TEST_F(LogStreamTest, TheLongestValuesFitTheirRow) {
    const size_t parameters = 4;
    Attach(std::vector<std::string>(parameters, "P"));
    char field[400];
    snprintf(field, sizeof field, "%.2f, ", -DBL_MAX);
    std::string expected = "4294967295, 4294967.29, ";
    BeginLogRow(&log_, 4294967295u, 4294967295.0 / 1000.0, true);
    for (size_t i = 0; i < parameters; i++) {
        WriteLogValue(&log_, -DBL_MAX);
        expected += field;
    }
    EndLogRow(&log_);
    FlushLog(&log_);
    EXPECT_EQ(315u, strlen(field));
    EXPECT_EQ(expected + "\r\n", File());
    EXPECT_EQ(expected + "\n", Console());
}

// The buffer holds the longest row and header its table can make. A longer
// one (more values or names than the table has) fails the log rather than
// running past the buffer; the whole rows before it still reach the file.
TEST_F(LogStreamTest, ARowLongerThanItsTableAllowsFailsTheLog) {
    Attach({"A"});
    WriteLogHeader(&log_, &table_);
    BeginLogRow(&log_, 1, 0.0, false);
    WriteLogValue(&log_, 1.0);
    EndLogRow(&log_);
    BeginLogRow(&log_, 2, 0.0, false);
    for (int i = 0; i < 40; i++) {
        WriteLogValue(&log_, -DBL_MAX);
    }
    EndLogRow(&log_);
    EXPECT_TRUE(log_.failed);
    EXPECT_EQ(-1, FlushLog(&log_));
    EXPECT_EQ("LogID,ET,A,\r\n1, 0.00, 1.00, \r\n", File());
}

TEST_F(LogStreamTest, AHeaderLongerThanItsTableAllowsFailsTheLog) {
    Attach({"A"});
    ParameterTable wider = TableNamed(std::vector<std::string>(40, std::string(254, 'n')));
    WriteLogHeader(&log_, &wider);
    ReleaseParameterTable(&wider);
    EXPECT_TRUE(log_.failed);
    EXPECT_EQ(-1, FlushLog(&log_));
    EXPECT_EQ("", File());
}

TEST_F(LogStreamTest, RowsWaitInTheBufferUntilFlushed) {
    Attach({"A"});
    WriteLogHeader(&log_, &table_);
    for (uint32_t id = 1; id <= 3; id++) {
        BeginLogRow(&log_, id, 0.0, false);
        WriteLogValue(&log_, 1.0);
        EndLogRow(&log_);
    }
    // No flush per row: nothing has reached the file yet.
    EXPECT_EQ("", File());
    FlushLog(&log_);
    EXPECT_EQ("LogID,ET,A,\r\n1, 0.00, 1.00, \r\n2, 0.00, 1.00, \r\n3, 0.00, 1.00, \r\n", File());
    // A flush with nothing pending adds nothing.
    FlushLog(&log_);
    EXPECT_EQ("LogID,ET,A,\r\n1, 0.00, 1.00, \r\n2, 0.00, 1.00, \r\n3, 0.00, 1.00, \r\n", File());
}

TEST_F(LogStreamTest, TheFileOnlyEverHoldsWholeRows) {
    const size_t parameters = 3;
    Attach(std::vector<std::string>(parameters, "Name"));
    WriteLogHeader(&log_, &table_);
    std::string expected = "LogID,ET,Name,Name,Name,\r\n";
    std::set<size_t> rowEnds = {0, expected.size()};
    size_t sizesSeen = 0;
    // Long rows, so that the buffer must hand rows to the file many times.
    for (uint32_t id = 1; id <= 2000; id++) {
        double value = id % 2 == 0 ? -DBL_MAX : (double)id;
        BeginLogRow(&log_, id, id / 1000.0, false);
        char prefix[64];
        snprintf(prefix, sizeof prefix, "%u, %0.2f, ", id, id / 1000.0);
        expected += prefix;
        for (size_t i = 0; i < parameters; i++) {
            WriteLogValue(&log_, value);
            // In the middle of a row the file ends at a row's end.
            ASSERT_EQ(1u, rowEnds.count(FileSize())) << "row " << id;
            char field[400];
            snprintf(field, sizeof field, "%.2f, ", value);
            expected += field;
        }
        EndLogRow(&log_);
        expected += "\r\n";
        rowEnds.insert(expected.size());
        size_t size = FileSize();
        ASSERT_EQ(1u, rowEnds.count(size)) << "row " << id;
        sizesSeen += size > 0 && size < expected.size();
    }
    EXPECT_GT(sizesSeen, 0u) << "the rows never reached the file before the flush";
    FlushLog(&log_);
    EXPECT_EQ(expected, File());
    EXPECT_EQ("LogID,ET,Name,Name,Name,\n", Console());
}

// Whole rows reach the file once the interval has passed since the last
// time, by the row tick, across its wrap too; never between.
TEST_F(LogStreamTest, RowsReachTheFileOncePerInterval) {
    Attach({"A"});
    WriteLogHeader(&log_, &table_);
    auto row = [this](uint32_t id) {
        BeginLogRow(&log_, id, 0.0, false);
        WriteLogValue(&log_, 1.0);
        EndLogRow(&log_);
    };
    const std::string header = "LogID,ET,A,\r\n";
    const std::string one = "1, 0.00, 1.00, \r\n";
    const std::string two = "2, 0.00, 1.00, \r\n";
    // The interval the logger writes by: rows reach a follower of the log
    // within a quarter of a second.
    ASSERT_EQ(250u, kLogWriteIntervalMs);
    const uint32_t interval = kLogWriteIntervalMs;
    row(1);
    WriteLogRowsEvery(&log_, interval - 1, interval); // from 0, when the stream was set up
    EXPECT_EQ("", File());
    WriteLogRowsEvery(&log_, 0xFFFFFFC0u, interval);
    EXPECT_EQ(header + one, File());
    row(2);
    WriteLogRowsEvery(&log_, 0xFFFFFFC0u + interval - 1u, interval); // across the wrap
    EXPECT_EQ(header + one, File());
    WriteLogRowsEvery(&log_, 0xFFFFFFC0u + interval, interval);
    EXPECT_EQ(header + one + two, File());
    EXPECT_EQ(0, FlushLog(&log_));
    EXPECT_EQ(header + one + two, File());
}

// A write that fails is remembered: nothing more is written, and every
// later flush reports it.
TEST_F(LogStreamTest, AFailedWriteIsReportedByEveryLaterFlush) {
    FILE *full = fopen("/dev/full", "w");
    ASSERT_NE(nullptr, full);
    table_ = TableNamed({"A"});
    ASSERT_EQ(0, AttachLog(&log_, full, console_, &table_));
    attached_ = true;
    WriteLogHeader(&log_, &table_);
    EXPECT_FALSE(log_.failed);
    EXPECT_EQ(-1, FlushLog(&log_));
    EXPECT_TRUE(log_.failed);
    BeginLogRow(&log_, 1, 0.0, true);
    WriteLogValue(&log_, 1.0);
    EndLogRow(&log_);
    EXPECT_EQ(-1, FlushLog(&log_));
    // The console echo goes on; it is the run that ends.
    EXPECT_EQ("LogID,ET,A,\n1, 0.00, 1.00, \n", Console());
    fclose(full);
}

TEST_F(LogStreamTest, ReleaseLeavesTheFileOpen) {
    Attach({"A"});
    WriteLogHeader(&log_, &table_);
    FlushLog(&log_);
    ReleaseLogBuffer(&log_);
    attached_ = false;
    EXPECT_EQ(nullptr, log_.pending);
    EXPECT_EQ(0u, log_.capacity);
    EXPECT_EQ("LogID,ET,A,\r\n", File());
    EXPECT_GE(fputs("ok\n", file_), 0);
    EXPECT_EQ("LogID,ET,A,\r\nok\n", File());
}

// OpenLog in a fresh working directory.
class OpenLogTest : public testing::Test {
  protected:
    // The header and one row of no columns into an opened log, which is then
    // closed; what the console got.
    std::string WriteHeaderAndRow(LogStream *log) {
        testing::internal::CaptureStdout();
        WriteLogHeader(log, &table_);
        BeginLogRow(log, 1, 0.0, false);
        EndLogRow(log);
        FlushLog(log);
        std::string console = testing::internal::GetCapturedStdout();
        ReleaseLogBuffer(log);
        fclose(log->file);
        return console;
    }

    TempFolder folder_;
    ParameterTable table_ = {nullptr, 0};
};

TEST_F(OpenLogTest, AppendsToLogCsvInTheWorkingDirectory) {
    WorkingDirectory cwd(folder_.path());
    WriteFileBytes("log.csv", "LogID,ET,\r\n1, 0.00, \r\n");
    LogStream log;
    ASSERT_EQ(0, OpenLog(&log, &table_));
    EXPECT_EQ(stdout, log.console);
    EXPECT_EQ("LogID,ET,\n", WriteHeaderAndRow(&log));
    EXPECT_EQ("LogID,ET,\r\n1, 0.00, \r\nLogID,ET,\r\n1, 0.00, \r\n", ReadFileBytes("log.csv"));
}

// A log whose last run was cut inside a row: the next header gets a line of
// its own; a log that ends with a line end gets nothing added.
TEST_F(OpenLogTest, StartsTheHeaderOnALineOfItsOwn) {
    WorkingDirectory cwd(folder_.path());
    struct Before {
        std::string log;
        std::string added; // before the header
    };
    const std::vector<Before> befores = {
        {"", ""},
        {"LogID,ET,\r\n1, 0.00, \r\n", ""},
        {"LogID,ET,\n1, 0.00, \n", ""},
        {"LogID,ET,\r\n1, 0.0", "\r\n"},
        {"LogID,ET,\r\n1, 0.00, \r", "\r\n"},
        {std::string("LogID,ET,\r\n1, 0.00, \r\n\0\0\0", 25), "\r\n"},
    };
    for (const Before &before : befores) {
        SCOPED_TRACE(testing::PrintToString(before.log));
        WriteFileBytes("log.csv", before.log);
        LogStream log;
        ASSERT_EQ(0, OpenLog(&log, &table_));
        EXPECT_EQ("LogID,ET,\n", WriteHeaderAndRow(&log));
        EXPECT_EQ(before.log + before.added + "LogID,ET,\r\n1, 0.00, \r\n",
                  ReadFileBytes("log.csv"));
    }
}

TEST_F(OpenLogTest, MakesLogCsvWhenMissing) {
    WorkingDirectory cwd(folder_.path());
    LogStream log;
    ASSERT_EQ(0, OpenLog(&log, &table_));
    ReleaseLogBuffer(&log);
    fclose(log.file);
    EXPECT_EQ("", ReadFileBytes("log.csv"));
}

TEST_F(OpenLogTest, ASecondOpenFailsWhileTheFirstIsOpen) {
    WorkingDirectory cwd(folder_.path());
    LogStream first;
    ASSERT_EQ(0, OpenLog(&first, &table_));
    LogStream second;
    EXPECT_EQ(kLogOpenFailed, OpenLog(&second, &table_));
    EXPECT_EQ(-1, kLogOpenFailed);
    // Once the first is closed, the log can be opened again.
    ReleaseLogBuffer(&first);
    fclose(first.file);
    LogStream third;
    ASSERT_EQ(0, OpenLog(&third, &table_));
    ReleaseLogBuffer(&third);
    fclose(third.file);
}

TEST_F(OpenLogTest, FailsWhenLogCsvCannotBeOpened) {
    WorkingDirectory cwd(folder_.path());
    ASSERT_EQ(0, mkdir("log.csv", 0700));
    LogStream log;
    EXPECT_EQ(kLogOpenFailed, OpenLog(&log, &table_));
}

} // namespace
