// What a run leaves for the end-to-end tests to check: log.csv read back
// and held against the expected rows, the console's messages and echo, and
// the fatal exit (its message, the real 2 s pause, status -1).
#pragma once

#include <stdint.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "log_file.h" // log.csv as read back: ReadLog

struct Program;

extern const char kBanner[];
extern const char kDllMessage[];
extern const char kNoConfigMessage[];
extern const char kOpenMessage[];
extern const char kConnectMessage[];
extern const char kFilterMessage[];
extern const char kLogOpenMessage[];
extern const char kLostMessage[];
extern const char kCableBackMessage[];
extern const char kSilentMessage[];
extern const char kEcuBackMessage[];
extern const char kWriteMessage[];

// The values a row is expected to hold, by its LogID.
typedef std::function<std::vector<double>(uint32_t logId)> RowValues;

// Compares texts that may be long (a row of thousands of values), reporting
// where they part rather than both whole.
void ExpectSameText(const std::string &expected, const std::string &actual, const char *what);

// Checks the lines of one run in log.csv: its header, then at least atLeast
// complete rows, consecutive from 1, with these values and an ET that never
// goes back. Gives the rows.
std::vector<std::string> ExpectRunLines(const std::vector<std::string> &lines,
                                        const std::string &header, size_t atLeast,
                                        const RowValues &values);
// The same for a log.csv that holds one run and ends every line CR LF.
std::vector<std::string> ExpectRunLog(const LogFile &log, const std::string &header, size_t atLeast,
                                      const RowValues &values);

// A log row with its ET masked: "3, *, 7.00, 250.00, ".
std::string MaskedRow(const std::string &row);
// "ID, *, v1, v2, " from the row number and the values.
std::string ExpectedRow(uint32_t logId, std::initializer_list<double> values);
std::string ExpectedRow(uint32_t logId, const std::vector<double> &values);
// Whether line is a complete row with this many values and a well-formed ET.
bool IsCompleteRow(const std::string &line, size_t values);
// The LogID of a row, or 0.
uint32_t RowId(const std::string &row);
// The console echo of these log rows: those whose LogID is a multiple of 5.
std::string EchoOf(const std::vector<std::string> &rows);
// The ET of a row in seconds; -1 when it has none.
double RowElapsed(const std::string &row);

// A line of the console among the echoed rows, and the LogID of the echoed
// row just before it (0: none).
struct PlacedLine {
    std::string line;
    uint32_t afterRow;
};
// The lines that are not echoed rows, where they stand: output must be start,
// then the echo of rows, whole and in order, with whole lines only between
// them (the test fails otherwise).
std::vector<PlacedLine> LinesAmongEcho(const std::string &output, const std::string &start,
                                       const std::vector<std::string> &rows);
// Checks that a line placed among the echo was told after the row in which a
// state had lasted seconds, the state having begun in row sinceRow: no
// sooner, as the rows' ETs show, and not much later (1 s).
void ExpectToldAfter(const PlacedLine &told, const std::vector<std::string> &rows,
                     uint32_t sinceRow, double seconds);

// Waits for the line (without its "\n") on stdout. notYetUs is the time of
// the last look that did not find it yet: the line was written after that,
// however late the harness noticed it, so a pause timed from there is never
// cut short by a slow look.
bool WaitForLineAfter(Program *program, const std::string &line, int64_t *notYetUs);

// A fatal exit: the banner and this one message line (with its "\n") on
// stdout, then the 2 s pause, then status -1.
void ExpectFatalExit(Program *program, const char *message);
