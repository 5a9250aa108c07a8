// log.csv and its console echo.
//
// Rows are gathered in the stream's own buffer and handed to the file only as
// whole rows, so that however the process ends, the file never holds half a
// row. The buffer is sized once, for the longest row the table can make, so a
// row costs no allocation.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "params/parameter_table.h"

const char kLogFileName[] = "log.csv";

// Results of OpenLog besides 0.
const int kLogOpenFailed = -1;
const int kLogOutOfMemory = -2;

struct LogStream {
    FILE *file;
    FILE *console;
    char *pending; // whole rows, then the row being written
    size_t capacity;
    size_t used;
    size_t rowLimit; // the longest row (or header) this table can make
    bool echo;       // the current row is echoed to the console
};

// Opens log.csv for appending, held exclusively, with a buffer for this table.
int OpenLog(LogStream *log, const ParameterTable *table);

// Sets up a stream on an open file (tests, benchmarks). Same results.
int AttachLog(LogStream *log, FILE *file, FILE *console, const ParameterTable *table);

// "LogID,ET," then each name and ",", then the line end; file and console.
void WriteLogHeader(LogStream *log, const ParameterTable *table);

// A row: its prefix, one value per parameter, its end. The row is echoed to
// the console when echo is set.
void BeginLogRow(LogStream *log, uint32_t logId, double elapsedSeconds, bool echo);
void WriteLogValue(LogStream *log, double value);
void EndLogRow(LogStream *log);

// Hands every complete row to the file.
void FlushLog(LogStream *log);

// Releases the buffer after a flush; the file stays open.
void ReleaseLogBuffer(LogStream *log);
