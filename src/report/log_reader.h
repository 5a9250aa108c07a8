// The log reader: log.csv as the logger writes it, line by line, into runs.
//
// Every line that begins "LogID,ET," starts a run with that line's columns. A
// row is a line with exactly as many fields as its run's header, every field
// a number, ending in "," and optional spaces as the logger writes it; ET must
// be finite. Anything else (a row cut short, a row of another run's width,
// binary garbage, a line longer than kLogLineMax) is skipped and counted.
// Lines may end in LF or CR LF.
//
// The reader keeps no rows: each accepted row is handed to the caller as JSON
// text ("ET,value,value,", a gap as null) and folded into its run's column
// summaries, so memory does not grow with the number of rows.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// Lines longer than this are skipped without being held.
const size_t kLogLineMax = 1 << 20;

struct ColumnSummary {
    double minimum; // over the finite values
    double maximum;
    double sum;
    uint64_t values; // finite values
    uint64_t gaps;   // inf, -inf, nan, -nan
    double last;     // the last row's value, finite or not
};

struct LogRun {
    uint64_t number;     // from 1, in file order
    uint64_t headerLine; // line number of its header, from 1
    std::string header;  // the header line as written, without its line end
    // Every field of the header: LogID, ET, then the parameter columns.
    std::vector<std::string> names;
    std::vector<ColumnSummary> columns; // one per parameter column (names[2...])
    uint64_t rows;
    double lastEt;
    uint64_t skippedLines; // skipped lines after its header
    uint64_t firstSkippedLine;
    // What the page says of the run beside its charts (how it was read), or empty.
    std::string note;
};

// What the reader hands over, as it happens.
enum LogEvent {
    kLogRunStarted, // reader->runs.back() is the new run
    kLogRowRead,    // reader->rowJson holds the row's values
};
struct LogReader;
typedef void (*LogEventHandler)(void *context, LogEvent event, const LogReader *reader);

struct LogReader {
    LogEventHandler handler;
    void *context;
    std::vector<LogRun> runs;
    uint64_t bytes;
    uint64_t lines;
    uint64_t rows;
    uint64_t skippedLines;
    uint64_t firstSkippedLine; // 0 when none
    // The row just accepted: "ET,v1,v2,...," in JSON number syntax, made
    // only when wanted (StartLogReader sets it; a caller may clear it).
    bool wantRowJson;
    std::string rowJson;
    // The line being read, as it stands in the log without its line end, and
    // whether that end was CR LF. Valid during a handler call.
    const char *lineText;
    size_t lineLength;
    bool lineCrLf;

    // Working state between chunks.
    std::string pending;     // the start of a line that a chunk boundary cut
    bool overlong;           // the current line passed kLogLineMax
    std::vector<double> row; // the current row's values, reused
};

void StartLogReader(LogReader *reader, LogEventHandler handler, void *context);

// Feeds the next piece of the file; lines may span pieces.
void ReadLogChunk(LogReader *reader, const char *data, size_t size);

// Ends the file: a last line without a line end is read as a line.
void FinishLogReader(LogReader *reader);

// Tells whether text (not NUL-terminated) is a number in JSON's syntax.
bool IsJsonNumber(const char *text, size_t length);
