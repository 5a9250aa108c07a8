/*
 * Checks a logger run from its log rows and its console text, reporting failures through gtest.
 * Log lines go through the header comparison, then row by row through a shape check, a masked
 * comparison and a check that time does not go back. The shape check comes first because the later
 * steps parse the elapsed time without testing for separators. The console checks use the same
 * rows as their clock: lines between echoed rows are placed by row number, and the elapsed times
 * of nearby rows then bound when a line was printed. Fatal exits are timed from the process's
 * output and end instead.
 */
#include "log_checks.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <gtest/gtest.h>

#include "process_control.h"

// Each text keeps its newline, so it can be joined into exact expected output; a search by line
// has to drop that last character first.
const char kBanner[] = "Kestrune: Version 1.1\n";
const char kDllMessage[] = "Error: There is a problem with your OP2.0 DLL's...\n";
const char kNoConfigMessage[] = "Error: No config.txt\n";
const char kOpenMessage[] =
    "Error: Can't open OP2.0 cable - waiting for cable to be connected...\n";
const char kConnectMessage[] = "Error: Can't connect - waiting for cable to be connected\n";
const char kFilterMessage[] = "Error: Can't set filter\n";
const char kLogOpenMessage[] = "Error: Can't open log.csv\n";
const char kLostMessage[] = "Error: Lost the OP2.0 cable - the log repeats the last values\n";
const char kWriteMessage[] = "Error: Can't write log.csv\n";
const char kCableBackMessage[] = "The OP2.0 cable answers again\n";
const char kSilentMessage[] = "Error: The ECU does not answer - is the ignition on?\n";
const char kEcuBackMessage[] = "The ECU answers again\n";

namespace {

bool IsDecimal(const std::string &text) {
    // Rejecting empty text is what makes ".50" and "-.50" fail in IsFixedTwoPlaces, where the part
    // before the point would be empty.
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// "12.34": digits, a point, two digits; a value may also be negative, or
// what the formatter writes for a NaN or an infinity.
bool IsFixedTwoPlaces(const std::string &text, bool isValue) {
    std::string digits = text;
    if (isValue) {
        if (text == "nan" || text == "-nan" || text == "inf" || text == "-inf") {
            return true;
        }
        // Only one sign is removed, so "--1.00" still fails the digit check below.
        if (!digits.empty() && digits[0] == '-') {
            digits.erase(0, 1);
        }
    }
    size_t point = digits.find('.');
    // For "12.34" the point is at 2 and 2 + 3 equals the length 5, which leaves exactly two
    // characters after it. The length test runs first, so the second substr stays in range.
    return point != std::string::npos && point + 3 == digits.size() &&
           IsDecimal(digits.substr(0, point)) && IsDecimal(digits.substr(point + 1));
}

// Gives 7 as "7.00, ". The separator follows the last value of a row too, as IsCompleteRow
// demands.
std::string FormatValue(double value) {
    char text[64];
    snprintf(text, sizeof text, "%.2f, ", value);
    return text;
}

} // namespace

void ExpectSameText(const std::string &expected, const std::string &actual, const char *what) {
    if (expected == actual) {
        return;
    }
    size_t at = 0;
    // When one text is a prefix of the other, the loop stops at the shorter length, and that is
    // the position reported.
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) {
        at++;
    }
    // Shows up to 40 bytes before the difference and 40 from it on: a difference at byte 100
    // prints bytes 60 to 139. The start never passes the end of either text, so substr cannot
    // throw.
    size_t from = at > 40 ? at - 40 : 0;
    ADD_FAILURE() << what << " differs at byte " << at << " (lengths " << expected.size() << " and "
                  << actual.size() << ")\nexpected: ..." << expected.substr(from, 80)
                  << "\n  actual: ..." << actual.substr(from, 80);
}

bool WaitForLineAfter(Program *program, const std::string &line, int64_t *notYetUs) {
    // The program's start serves when the first look finds it.
    int64_t lookUs = program->startUs;
    *notYetUs = program->startUs;
    // Lives outside the polling lambda, so each look resumes where the previous one stopped and no
    // line is compared twice.
    size_t scanned = 0;
    return WaitUntil(
        program,
        [&] {
            *notYetUs = lookUs;
            // The time is taken before the output is read. A line missed by this look therefore
            // appeared after this moment, and the next look hands the moment out as notYetUs.
            lookUs = MonotonicMicroseconds();
            TailNewLines(&program->output);
            for (; scanned < program->output.lines.size(); scanned++) {
                if (program->output.lines[scanned] == line) {
                    return true;
                }
            }
            return false;
        },
        kDeadlineMs);
}

void ExpectFatalExit(Program *program, const char *message) {
    // Drops the final newline, since the lines searched carry none. The message must not be empty,
    // or the length would wrap around.
    std::string line(message, strlen(message) - 1);
    int64_t notYetUs = 0;
    bool shown = WaitForLineAfter(program, line, &notYetUs);
    ASSERT_TRUE(shown) << "no line: " << line << "\n" << DescribeEnd(program);
    ASSERT_TRUE(WaitForExit(program));
    // Both times are in microseconds, so this asks for at least 1.8 s, a margin of 0.2 s below the
    // nominal pause.
    EXPECT_GE(program->endUs - notYetUs, 1800000) << "the message stays 2 s before the end";
    EXPECT_TRUE(ExitedWith(program, 255)) << "status -1";
    // Compares the whole output, so any additional line before or after the message fails the
    // test.
    EXPECT_EQ(std::string(kBanner) + message, ProgramOutput(program));
}

std::vector<std::string> ExpectRunLines(const std::vector<std::string> &lines,
                                        const std::string &header, size_t atLeast,
                                        const RowValues &values) {
    if (lines.empty()) {
        ADD_FAILURE() << "no header line";
        return {};
    }
    ExpectSameText(header, lines[0], "the header");
    std::vector<std::string> rows(lines.begin() + 1, lines.end());
    EXPECT_GE(rows.size(), atLeast) << "rows";
    // Zero is a valid floor for the first row because IsCompleteRow accepts no minus sign in the
    // elapsed time.
    double lastElapsed = 0.0;
    for (size_t i = 0; i < rows.size(); i++) {
        uint32_t logId = (uint32_t)i + 1;
        std::vector<double> expected = values(logId);
        if (!IsCompleteRow(rows[i], expected.size())) {
            ADD_FAILURE() << "row " << logId << " is not a complete row of " << expected.size()
                          << " values: " << rows[i].substr(0, 80);
            // Stops at the first malformed row, as its fields can't be parsed reliably, but still
            // returns all the rows, including the unchecked ones.
            return rows;
        }
        std::string what = "row " + std::to_string(logId);
        ExpectSameText(ExpectedRow(logId, expected), MaskedRow(rows[i]), what.c_str());
        double elapsed = atof(rows[i].c_str() + rows[i].find(", ") + 2);
        EXPECT_GE(elapsed, lastElapsed) << "ET goes back on row " << logId;
        lastElapsed = elapsed;
    }
    return rows;
}

std::vector<std::string> ExpectRunLog(const LogFile &log, const std::string &header, size_t atLeast,
                                      const RowValues &values) {
    EXPECT_TRUE(log.exists) << "log.csv";
    EXPECT_TRUE(log.crlfOnly) << "every line of log.csv ends CR LF";
    return ExpectRunLines(log.lines, header, atLeast, values);
}

// For "3, 0.12, 7.00, " the separators are at 1 and 7, giving "3, *, 7.00, ". A row with fewer
// than two separators comes back unchanged, so a comparison shows it as it is.
std::string MaskedRow(const std::string &row) {
    size_t first = row.find(", ");
    if (first == std::string::npos) {
        return row;
    }
    size_t second = row.find(", ", first + 2);
    if (second == std::string::npos) {
        return row;
    }
    return row.substr(0, first + 2) + "*" + row.substr(second);
}

std::string ExpectedRow(uint32_t logId, const std::vector<double> &values) {
    std::string row = std::to_string(logId) + ", *, ";
    for (double value : values) {
        row += FormatValue(value);
    }
    return row;
}

std::string ExpectedRow(uint32_t logId, std::initializer_list<double> values) {
    // The explicit vector selects the other overload; passing the list on directly would call this
    // function again.
    return ExpectedRow(logId, std::vector<double>(values));
}

bool IsCompleteRow(const std::string &line, size_t values) {
    // Split by hand, not by a regular expression: libstdc++'s recursive
    // matcher runs out of stack on rows of thousands of values.
    size_t fields = 0;
    size_t start = 0;
    size_t end;
    while ((end = line.find(", ", start)) != std::string::npos) {
        std::string field = line.substr(start, end - start);
        // Field 0 is the row number, field 1 the elapsed time, which may not be negative, and
        // fields from 2 on are values, which may be negative, NaN or infinite.
        bool valid = fields == 0 ? IsDecimal(field) : IsFixedTwoPlaces(field, fields >= 2);
        if (!valid) {
            return false;
        }
        fields++;
        start = end + 2;
    }
    // Every field, the last one included, is followed by ", ".
    return start == line.size() && fields == values + 2;
}

uint32_t RowId(const std::string &row) {
    return (uint32_t)strtoul(row.c_str(), nullptr, 10);
}

std::string EchoOf(const std::vector<std::string> &rows) {
    std::string echo;
    for (const std::string &row : rows) {
        if (RowId(row) % 5 == 0) {
            echo += row + "\n";
        }
    }
    return echo;
}

double RowElapsed(const std::string &row) {
    size_t comma = row.find(", ");
    // atof stops at the comma after the number, so the rest of the row needs no cutting off.
    return comma == std::string::npos ? -1.0 : atof(row.c_str() + comma + 2);
}

std::vector<PlacedLine> LinesAmongEcho(const std::string &output, const std::string &start,
                                       const std::vector<std::string> &rows) {
    std::vector<PlacedLine> placed;
    if (output.compare(0, start.size(), start) != 0) {
        ADD_FAILURE() << "the console does not begin with: " << start << "\n" << output;
        return placed;
    }
    std::vector<std::string> echo;
    for (const std::string &row : rows) {
        if (RowId(row) % 5 == 0) {
            echo.push_back(row);
        }
    }
    size_t next = 0;
    uint32_t after = 0;
    size_t at = start.size();
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "the console ends within a line: " << output.substr(at);
            break;
        }
        std::string line = output.substr(at, end - at);
        at = end + 1;
        // Only the next expected echo is tried. If one is missing, the later echoes are placed as
        // ordinary lines and next stays at the missing row, which the final check names.
        if (next < echo.size() && line == echo[next]) {
            after = RowId(echo[next++]);
        } else {
            placed.push_back({line + "\n", after});
        }
    }
    EXPECT_EQ(echo.size(), next) << "echoed rows missing from row "
                                 << (next < echo.size() ? RowId(echo[next]) : 0);
    return placed;
}

void ExpectToldAfter(const PlacedLine &told, const std::vector<std::string> &rows,
                     uint32_t sinceRow, double seconds) {
    // Told after some row k, between the echoed row before it and the next
    // echoed one: afterRow <= k < afterRow + 5. The state began within row
    // sinceRow, and row k + 1 began when row k had ended.
    ASSERT_GE(sinceRow, 1u);
    ASSERT_LT(sinceRow, rows.size());
    double since = RowElapsed(rows[sinceRow - 1]);
    uint32_t nextEcho = told.afterRow + 5;
    // Take sinceRow 7, seconds 2, row 7 at 1.00 and a line told after echoed row 10: row 15 must
    // show at least 2.99. The 0.01 absorbs the rounding of times to two places. When the log ends
    // before row 15, nothing can show the line came too soon, and the check is skipped.
    if (nextEcho <= rows.size()) {
        EXPECT_GE(RowElapsed(rows[nextEcho - 1]), since + seconds - 0.01)
            << told.line << "told too soon: before row " << nextEcho << " (" << rows[nextEcho - 1]
            << "), the state since row " << sinceRow;
    }
    // Late means past the row in progress (four exchanges' waits, under a
    // second) and a loaded machine's delays, with room to spare.
    if (told.afterRow >= 1) {
        EXPECT_LT(RowElapsed(rows[told.afterRow - 1]), RowElapsed(rows[sinceRow]) + seconds + 3.0)
            << told.line << "told late: after row " << told.afterRow << ", the state since row "
            << sinceRow;
    }
}
