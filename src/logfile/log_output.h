// log.csv and its console echo.
//
// Rows are gathered in the stream's own buffer and handed to the file only as
// whole rows, so that however the process ends, the file never holds half a
// row: every 4 KiB, at least every 250 ms, and at the end. A write that fails
// is undone to the last whole row and nothing more is written. The buffer is
// sized once, for the longest row the table can make, so a row costs no
// allocation; a row that would not fit it all the same (more values than the
// table has) fails the log after the whole rows before it.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "params/parameter_table.h"

const char kLogFileName[] = "log.csv";

// What OpenLog and AttachLog return: the caller tells a log that cannot be
// opened from a buffer that cannot be had.
enum LogOpenResult {
    kLogOpened = 0,
    kLogOpenFailed = -1,
    kLogOutOfMemory = -2,
};

// Whole rows reach the file at least this often: a reader that follows the
// log (kestrune-report --live) is about this far behind the car, and a power
// cut loses no more.
const uint32_t kLogWriteIntervalMs = 250;

struct LogStream {
    FILE *file;
    FILE *console;
    char *pending; // whole rows, then the row being written
    size_t capacity;
    size_t used;
    size_t rowStart;      // where the row being written begins
    size_t rowLimit;      // the longest row (or header) this table can make
    bool echo;            // the current row is echoed to the console
    uint32_t writtenTick; // when whole rows were last handed to the file
    bool failed;          // a write failed: the file gets nothing more
};

// Opens log.csv for appending, held exclusively, with a buffer for this table.
// When the log does not end with a line end (its last run was cut inside a
// row), the header that follows starts with one, on a line of its own.
LogOpenResult OpenLog(LogStream *log, const ParameterTable *table);

// Sets up a stream on an open file (tests, benchmarks). Same results.
LogOpenResult AttachLog(LogStream *log, FILE *file, FILE *console, const ParameterTable *table);

// "LogID,ET," then each name and ",", then the line end; file and console.
void WriteLogHeader(LogStream *log, const ParameterTable *table);

// A row: its prefix, one value per parameter, its end. The row is echoed to
// the console when echo is set.
void BeginLogRow(LogStream *log, uint32_t logId, double elapsedSeconds, bool echo);
void WriteLogValue(LogStream *log, double value);
void EndLogRow(LogStream *log);

// Hands the complete rows to the file when intervalMs or more have passed
// since the last time, by the tick given (wrapping).
void WriteLogRowsEvery(LogStream *log, uint32_t tick, uint32_t intervalMs);

// Hands every complete row to the file. 0, or -1 when this or an earlier
// write failed.
int FlushLog(LogStream *log);

// Releases the buffer after a flush; the file stays open.
void ReleaseLogBuffer(LogStream *log);
