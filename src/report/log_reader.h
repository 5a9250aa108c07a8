// The log reader: log.csv as the logger writes it, line by line, into runs.
//
// Every line that begins "LogID,ET," starts a run with that line's columns. A
// row is a line with exactly as many fields as its run's header, every field
// a number, ending in "," and optional spaces as the logger writes it; ET must
// be finite. Anything else (a row cut short, a row of another run's width,
// binary garbage, a line longer than kLogLineMax) is skipped and counted.
// Lines may end in LF or CR LF.
//
// A log cut by a power cut may end in a part of a row or a stretch of NUL
// bytes, with the next run's header on that same line: "LogID,ET," right
// after a NUL byte starts a run there too, and what comes before it on the
// line is one skipped line.
//
// Two things the reader mends, each said in the run's note:
// - A header with more fields than its rows (a name that holds a comma): when
//   the run's first row has fewer fields than the header, and its next row
//   (if any) as many as the first, the run takes that width and its columns
//   are titled by their place in the row; rows of other widths are skipped.
//   The run's start is told only once its width is known.
// - ET that goes back within a run (a damaged file, logs joined by hand)
//   starts a new run at that row under the same header, so that ET never
//   falls within a run.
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
    bool headerCrLf;     // whether the header ended in CR LF (the run's line end)
    // Every field of the header: LogID, ET, then the parameter columns.
    std::vector<std::string> names;
    std::vector<ColumnSummary> columns; // one per parameter column (names[2...])
    uint64_t rows;
    double lastEt;
    uint64_t skippedLines; // skipped lines after its header
    uint64_t firstSkippedLine;
    // What the page says of the run beside its charts (how it was read), or empty.
    std::string note;
    // Continues the run before it, whose ET went back (same header and names).
    bool continued;
};

// What the reader hands over, as it happens.
enum LogEvent {
    kLogRunStarted, // reader->runs.back() is the new run, its names final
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
    // The line being read, as it stands in the log without its line end.
    // Valid during a handler call: at kLogRowRead the row's own line; at
    // kLogRunStarted the line that settled the run's width (a row, the next
    // header), or null at the end.
    const char *lineText;
    size_t lineLength;

    // Working state between chunks.
    std::string pending;     // the start of a line that a chunk boundary cut
    bool overlong;           // the current line passed kLogLineMax
    size_t headerMatch;      // bytes of "LogID,ET," seen after a NUL byte
    std::vector<double> row; // the current row's values, reused
    // The last run's width: not yet told (no row yet), or one row held back
    // that has fewer fields than the header, or settled.
    int runState;
    std::vector<double> heldRow;
    std::string heldJson;
    std::string heldLine;
    uint64_t heldLineNumber;
};

void StartLogReader(LogReader *reader, LogEventHandler handler, void *context);

// Feeds the next piece of the file; lines may span pieces.
void ReadLogChunk(LogReader *reader, const char *data, size_t size);

// Ends the file: a last line without a line end is read as a line.
void FinishLogReader(LogReader *reader);

// Tells whether text (not NUL-terminated) is a number in JSON's syntax.
bool IsJsonNumber(const char *text, size_t length);
