// The report page: one self-contained HTML file made from a log in one pass.
//
// Each run's rows go into the page as they are read, so the program holds no
// rows; the runs' summaries, tables and the scripts that draw the charts
// follow them. Every text from the log is escaped: column names show as
// Latin-1 text, whatever bytes they hold.
#pragma once

#include <stdint.h>
#include <stdio.h>

// What WriteReportPage did: the page written, or why not.
enum ReportPageResult {
    kReportWritten = 0,
    kReportReadFailed = -1,  // errno tells why
    kReportEmptyLog = -2,    // the log holds no byte
    kReportNoHeader = -3,    // no line begins "LogID,ET,"
    kReportWriteFailed = -4, // errno tells why
};

struct ReportTotals {
    uint64_t bytes;
    uint64_t lines;
    uint64_t runs;
    uint64_t rows;
    // Parameter columns: the fewest and the most of any run.
    uint64_t fewestColumns;
    uint64_t mostColumns;
    uint64_t skippedLines;
    uint64_t firstSkippedLine; // 0 when none
};

// Reads the log to its end and writes the page. logName (UTF-8) is its title.
// On an error the page holds an unfinished document, for the caller to discard.
ReportPageResult WriteReportPage(FILE *log, FILE *page, const char *logName, ReportTotals *totals);

// "2 runs, 1234 rows, 8 columns" ("4 to 6 columns" when the runs differ), and
// the skipped lines when there are any.
void FormatReportSummary(const ReportTotals *totals, char *text, size_t size);
