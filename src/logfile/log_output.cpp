#include "logfile/log_output.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>

#include "platform/platform.h"

namespace {

const char kHeaderPrefix[] = "LogID,ET,";
// CR LF on every platform: the log is a binary stream everywhere, so the file
// holds exactly these bytes.
const char kLogLineEnd[] = "\r\n";
const size_t kLineEndLength = sizeof kLogLineEnd - 1;
// The longest pieces of a row. The buffer is sized for the longest row from
// them, and each piece is checked against the room left all the same (Fits).
// "-" and 309 digits of the largest double, ".00", then ", ".
const size_t kValueFieldMax = 316;
// "4294967295, 4294967.30, " with room to spare.
const size_t kRowPrefixMax = 48;
// Whole rows go to the file once this much has gathered (as often as a
// stream's own buffer would write), and at slow paces every 250 ms as well
// (WriteLogRowsEvery), so that a crash or a power cut costs little.
const size_t kFlushThreshold = 4096;

size_t LongestRow(const ParameterTable *table) {
    size_t row = kRowPrefixMax + (size_t)table->count * kValueFieldMax + kLineEndLength;
    size_t header =
        sizeof kHeaderPrefix + (size_t)table->count * (kParameterTextMax + 1) + kLineEndLength;
    return row > header ? row : header;
}

void WriteOut(LogStream *log) {
    if (log->used > 0 && !log->failed && WriteLogBytes(log->file, log->pending, log->used) != 0) {
        log->failed = true;
    }
    log->used = 0;
}

size_t Room(const LogStream *log) {
    return log->capacity - log->used;
}

// A row that would run past the buffer fails the log instead: the whole rows
// before it go to the file, no part of this one does.
void FailRow(LogStream *log) {
    log->used = log->rowStart;
    WriteOut(log);
    log->failed = true;
}

// Whether length more bytes fit the buffer; the row fails when they do not.
bool Fits(LogStream *log, size_t length) {
    if (length <= Room(log)) {
        return true;
    }
    FailRow(log);
    return false;
}

// Appends to the pending row, and to the console when the row is echoed.
void Append(LogStream *log, const char *text, size_t length) {
    if (!Fits(log, length)) {
        return;
    }
    memcpy(log->pending + log->used, text, length);
    log->used += length;
    if (log->echo) {
        fwrite(text, 1, length, log->console);
    }
}

void EndLine(LogStream *log) {
    if (!Fits(log, kLineEndLength)) {
        return;
    }
    memcpy(log->pending + log->used, kLogLineEnd, kLineEndLength);
    log->used += kLineEndLength;
    if (log->echo) {
        fputc('\n', log->console);
        fflush(log->console);
    }
    // Only whole rows leave the buffer: when enough has gathered, or when the
    // next row might not fit.
    if (log->used >= kFlushThreshold || log->capacity - log->used < log->rowLimit) {
        WriteOut(log);
    }
}

// Whether the file holds bytes and its last is no line end: its last run was
// cut inside a row (a power cut), so a new header needs a line of its own.
bool EndsInsideLine(const char *name) {
    FILE *file = fopen(name, "rb");
    if (file == nullptr) {
        return false;
    }
    int last = fseek(file, -1, SEEK_END) == 0 ? fgetc(file) : EOF;
    fclose(file);
    return last != EOF && last != '\n';
}

} // namespace

LogOpenResult AttachLog(LogStream *log, FILE *file, FILE *console, const ParameterTable *table) {
    memset(log, 0, sizeof *log);
    log->file = file;
    log->console = console;
    log->rowLimit = LongestRow(table);
    log->capacity = log->rowLimit + kFlushThreshold;
    log->pending = (char *)malloc(log->capacity);
    if (log->pending == nullptr) {
        return kLogOutOfMemory;
    }
    // The rows bypass the stream's own buffer, which would cut them at
    // arbitrary bytes: WriteLogBytes hands each block to the system whole.
    return kLogOpened;
}

LogOpenResult OpenLog(LogStream *log, const ParameterTable *table) {
    // Looked at before the open, which keeps every other reader out on
    // Windows; a run that holds the log makes the open below fail.
    bool insideLine = EndsInsideLine(kLogFileName);
    FILE *file = OpenLogFileExclusive(kLogFileName);
    if (file == nullptr) {
        return kLogOpenFailed;
    }
    LogOpenResult attached = AttachLog(log, file, stdout, table);
    if (attached == kLogOpened && insideLine) {
        // Ahead of the header, in the same block, not on the console.
        memcpy(log->pending, kLogLineEnd, kLineEndLength);
        log->used = kLineEndLength;
    }
    return attached;
}

void WriteLogHeader(LogStream *log, const ParameterTable *table) {
    log->echo = true;
    log->rowStart = log->used;
    Append(log, kHeaderPrefix, strlen(kHeaderPrefix));
    for (uint32_t i = 0; i < table->count; i++) {
        const char *name = table->records[i].name;
        Append(log, name, strlen(name));
        Append(log, ",", 1);
    }
    EndLine(log);
}

void BeginLogRow(LogStream *log, uint32_t logId, double elapsedSeconds, bool echo) {
    log->echo = echo;
    log->rowStart = log->used;
    if (!Fits(log, kRowPrefixMax)) {
        return;
    }
    char *target = log->pending + log->used;
    int length = snprintf(target, kRowPrefixMax, "%u, %0.2f, ", (unsigned)logId, elapsedSeconds);
    log->used += (size_t)length;
    if (echo) {
        fwrite(target, 1, (size_t)length, log->console);
    }
}

void WriteLogValue(LogStream *log, double value) {
    // The longest field and printf's terminator.
    if (!Fits(log, kValueFieldMax + 1)) {
        return;
    }
    char *target = log->pending + log->used;
    size_t length = 0;
    if (isfinite(value)) {
        // to_chars writes what "%.2f" writes (it is defined as printf in the C
        // locale) without printf's slower general path, which was over half of
        // the logger's time per due parameter.
        std::to_chars_result written =
            std::to_chars(target, target + kValueFieldMax - 2, value, std::chars_format::fixed, 2);
        memcpy(written.ptr, ", ", 2);
        length = (size_t)(written.ptr - target) + 2;
    } else if (isnan(value)) {
        // glibc writes a NaN's sign and MinGW's printf drops it: one text for both.
        length = (size_t)snprintf(target, kValueFieldMax + 1, "%snan, ", signbit(value) ? "-" : "");
    } else {
        length = (size_t)snprintf(target, kValueFieldMax + 1, "%.2f, ", value);
    }
    log->used += length;
    if (log->echo) {
        fwrite(target, 1, length, log->console);
    }
}

void EndLogRow(LogStream *log) {
    EndLine(log);
}

void WriteLogRowsEvery(LogStream *log, uint32_t tick, uint32_t intervalMs) {
    if (tick - log->writtenTick >= intervalMs) {
        WriteOut(log);
        log->writtenTick = tick;
    }
}

int FlushLog(LogStream *log) {
    WriteOut(log);
    return log->failed ? -1 : 0;
}

void ReleaseLogBuffer(LogStream *log) {
    free(log->pending);
    log->pending = nullptr;
    log->capacity = 0;
}
