#include "log_reader.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const char kHeaderPrefix[] = "LogID,ET,";
const size_t kHeaderPrefixLength = sizeof kHeaderPrefix - 1;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

void CountSkipped(LogReader *reader) {
    reader->skippedLines++;
    if (reader->firstSkippedLine == 0) {
        reader->firstSkippedLine = reader->lines;
    }
    if (!reader->runs.empty()) {
        LogRun *run = &reader->runs.back();
        run->skippedLines++;
        if (run->firstSkippedLine == 0) {
            run->firstSkippedLine = reader->lines;
        }
    }
}

void StartRun(LogReader *reader, const char *line, size_t length) {
    reader->runs.emplace_back();
    LogRun *run = &reader->runs.back();
    run->number = reader->runs.size();
    run->headerLine = reader->lines;
    run->header.assign(line, length);
    run->rows = 0;
    run->lastEt = 0.0;
    run->skippedLines = 0;
    run->firstSkippedLine = 0;
    // Each name ends at its ","; text after the last "," is no column (the
    // logger ends every header with ",").
    size_t start = 0;
    for (size_t i = 0; i < length; i++) {
        if (line[i] == ',') {
            run->names.emplace_back(line + start, i - start);
            start = i + 1;
        }
    }
    ColumnSummary empty = {0.0, 0.0, 0.0, 0, 0, 0.0};
    run->columns.assign(run->names.size() - 2, empty);
    reader->handler(reader->context, kLogRunStarted, reader);
}

// Appends a finite value's JSON text: the field as written when it already is
// JSON (the logger's "%.2f" always is), else the shortest round trip.
void AppendNumber(std::string *json, const char *field, size_t length, double value) {
    if (IsJsonNumber(field, length)) {
        json->append(field, length);
    } else {
        char text[32];
        int written = snprintf(text, sizeof text, "%.17g", value);
        json->append(text, (size_t)written);
    }
    json->push_back(',');
}

// A row of the current run, or -1 when the line is not one. line[length] is
// readable (a line end, or the NUL of the pending buffer).
int ReadRow(LogReader *reader, const char *line, size_t length) {
    if (reader->runs.empty()) {
        return -1;
    }
    LogRun *run = &reader->runs.back();
    size_t fields = run->names.size();
    // The logger ends every row with ", ": only blanks may follow the last ",".
    size_t end = length;
    while (end > 0 && IsBlank(line[end - 1])) {
        end--;
    }
    if (end == 0 || line[end - 1] != ',') {
        return -1;
    }
    reader->row.resize(fields);
    reader->rowJson.clear();
    size_t field = 0;
    size_t position = 0;
    while (position < end) {
        if (field == fields) {
            return -1;
        }
        while (IsBlank(line[position])) {
            position++;
        }
        const char *start = line + position;
        const char *comma = (const char *)memchr(start, ',', end - position);
        // A field's text ends at its "," or at the blanks before it.
        size_t textLength = (size_t)(comma - start);
        while (textLength > 0 && IsBlank(start[textLength - 1])) {
            textLength--;
        }
        if (textLength == 0) {
            return -1;
        }
        // strtod stops at the "," at the latest, which is inside the line.
        char *parsed = nullptr;
        double value = strtod(start, &parsed);
        if (parsed != start + textLength) {
            return -1;
        }
        reader->row[field] = value;
        if (field == 1) {
            if (!isfinite(value)) {
                return -1;
            }
            if (reader->wantRowJson) {
                AppendNumber(&reader->rowJson, start, textLength, value);
            }
        } else if (field > 1 && reader->wantRowJson) {
            if (isfinite(value)) {
                AppendNumber(&reader->rowJson, start, textLength, value);
            } else {
                reader->rowJson.append("null,");
            }
        }
        field++;
        position = (size_t)(comma - line) + 1;
    }
    if (field != fields) {
        return -1;
    }

    run->rows++;
    run->lastEt = reader->row[1];
    for (size_t i = 2; i < fields; i++) {
        ColumnSummary *column = &run->columns[i - 2];
        double value = reader->row[i];
        column->last = value;
        if (!isfinite(value)) {
            column->gaps++;
            continue;
        }
        if (column->values == 0 || value < column->minimum) {
            column->minimum = value;
        }
        if (column->values == 0 || value > column->maximum) {
            column->maximum = value;
        }
        column->sum += value;
        column->values++;
    }
    reader->rows++;
    reader->handler(reader->context, kLogRowRead, reader);
    return 0;
}

void ReadLine(LogReader *reader, const char *line, size_t length) {
    reader->lines++;
    reader->lineCrLf = length > 0 && line[length - 1] == '\r';
    if (reader->lineCrLf) {
        length--;
    }
    reader->lineText = line;
    reader->lineLength = length;
    if (length >= kHeaderPrefixLength && memcmp(line, kHeaderPrefix, kHeaderPrefixLength) == 0) {
        StartRun(reader, line, length);
    } else if (ReadRow(reader, line, length) != 0) {
        CountSkipped(reader);
    }
}

// A line too long to hold: counted once, at its end.
void EndOverlongLine(LogReader *reader) {
    reader->lines++;
    CountSkipped(reader);
    reader->overlong = false;
}

} // namespace

// The end of the run of decimal digits from i on.
static size_t SkipDigits(const char *text, size_t i, size_t length) {
    while (i < length && text[i] >= '0' && text[i] <= '9') {
        i++;
    }
    return i;
}

bool IsJsonNumber(const char *text, size_t length) {
    size_t i = 0;
    if (i < length && text[i] == '-') {
        i++;
    }
    if (i == length) {
        return false;
    }
    if (text[i] == '0') {
        i++;
    } else if (text[i] >= '1' && text[i] <= '9') {
        i = SkipDigits(text, i, length);
    } else {
        return false;
    }
    if (i < length && text[i] == '.') {
        size_t digits = i + 1;
        i = SkipDigits(text, digits, length);
        if (i == digits) {
            return false;
        }
    }
    if (i < length && (text[i] == 'e' || text[i] == 'E')) {
        i++;
        if (i < length && (text[i] == '+' || text[i] == '-')) {
            i++;
        }
        size_t digits = i;
        i = SkipDigits(text, digits, length);
        if (i == digits) {
            return false;
        }
    }
    return i == length;
}

void StartLogReader(LogReader *reader, LogEventHandler handler, void *context) {
    reader->handler = handler;
    reader->context = context;
    reader->runs.clear();
    reader->bytes = 0;
    reader->lines = 0;
    reader->rows = 0;
    reader->skippedLines = 0;
    reader->firstSkippedLine = 0;
    reader->wantRowJson = true;
    reader->rowJson.clear();
    reader->lineText = nullptr;
    reader->lineLength = 0;
    reader->lineCrLf = false;
    reader->pending.clear();
    reader->overlong = false;
    reader->row.clear();
}

void ReadLogChunk(LogReader *reader, const char *data, size_t size) {
    reader->bytes += size;
    size_t position = 0;
    while (position < size) {
        const char *start = data + position;
        const char *newline = (const char *)memchr(start, '\n', size - position);
        size_t length = newline ? (size_t)(newline - start) : size - position;
        if (reader->overlong) {
            // Passed over up to its end.
        } else if (reader->pending.size() + length > kLogLineMax) {
            reader->pending.clear();
            reader->overlong = true;
        } else if (newline && reader->pending.empty()) {
            ReadLine(reader, start, length);
        } else {
            reader->pending.append(start, length);
            if (newline) {
                ReadLine(reader, reader->pending.data(), reader->pending.size());
                reader->pending.clear();
            }
        }
        if (newline && reader->overlong) {
            EndOverlongLine(reader);
        }
        position += length + (newline ? 1 : 0);
    }
}

void FinishLogReader(LogReader *reader) {
    if (reader->overlong) {
        EndOverlongLine(reader);
    } else if (!reader->pending.empty()) {
        ReadLine(reader, reader->pending.data(), reader->pending.size());
        reader->pending.clear();
    }
}
