#include "log_reader.h"

#include <inttypes.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const char kHeaderPrefix[] = "LogID,ET,";
const size_t kHeaderPrefixLength = sizeof kHeaderPrefix - 1;
// headerMatch when the bytes before are no NUL and "LogID,ET," may not start.
const size_t kNoHeaderMatch = (size_t)-1;

// The last run's width (runState).
const int kRunUnsettled = 0; // no row yet: its start is not yet told
const int kRunHolding = 1;   // one row of fewer fields than the header held
const int kRunSettled = 2;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsHeader(const char *line, size_t length) {
    return length >= kHeaderPrefixLength && memcmp(line, kHeaderPrefix, kHeaderPrefixLength) == 0;
}

// A skipped line at lineNumber; lines held back may be skipped after later ones.
void CountSkipped(LogReader *reader, uint64_t lineNumber) {
    reader->skippedLines++;
    if (reader->firstSkippedLine == 0 || lineNumber < reader->firstSkippedLine) {
        reader->firstSkippedLine = lineNumber;
    }
    if (!reader->runs.empty()) {
        LogRun *run = &reader->runs.back();
        run->skippedLines++;
        if (run->firstSkippedLine == 0 || lineNumber < run->firstSkippedLine) {
            run->firstSkippedLine = lineNumber;
        }
    }
}

// Where "LogID,ET," starts right after a NUL byte in the line, or length.
size_t FindHeaderAfterNul(const char *line, size_t length) {
    size_t at = 0;
    while (at < length) {
        const char *nul = (const char *)memchr(line + at, '\0', length - at);
        if (nul == nullptr) {
            break;
        }
        at = (size_t)(nul - line) + 1;
        if (IsHeader(line + at, length - at)) {
            return at;
        }
    }
    return length;
}

// The same search over a line that arrives in pieces, byte by byte: true at
// a "LogID,ET," that follows a NUL, with *end just past it in data.
bool ScanForHeader(LogReader *reader, const char *data, size_t size, size_t *end) {
    size_t match = reader->headerMatch;
    for (size_t i = 0; i < size; i++) {
        char c = data[i];
        if (c == '\0') {
            match = 0;
        } else if (match != kNoHeaderMatch && c == kHeaderPrefix[match]) {
            match++;
            if (match == kHeaderPrefixLength) {
                reader->headerMatch = kNoHeaderMatch;
                *end = i + 1;
                return true;
            }
        } else {
            match = kNoHeaderMatch;
        }
    }
    reader->headerMatch = match;
    return false;
}

void TellRunStarted(LogReader *reader) {
    reader->runState = kRunSettled;
    reader->handler(reader->context, kLogRunStarted, reader);
}

void StartRun(LogReader *reader, const char *line, size_t length, bool crLf) {
    reader->runs.emplace_back();
    LogRun *run = &reader->runs.back();
    run->number = reader->runs.size();
    run->headerLine = reader->lines;
    run->header.assign(line, length);
    run->headerCrLf = crLf;
    run->rows = 0;
    run->lastEt = 0.0;
    run->skippedLines = 0;
    run->firstSkippedLine = 0;
    run->continued = false;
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
    // Told once the first row shows how wide the run's rows are.
    reader->runState = kRunUnsettled;
}

// The last run's rows have fields fields, fewer than its header's names: its
// columns are titled by their place in the row, and the note says why.
void NarrowRun(LogReader *reader, size_t fields) {
    LogRun *run = &reader->runs.back();
    char text[160];
    snprintf(text, sizeof text,
             "The header has %zu fields but each row has %zu (a name may hold a comma), so the "
             "columns are titled by their place in the row. The header as written: ",
             run->names.size(), fields);
    run->note = text;
    run->note += run->header;
    run->names.resize(fields);
    for (size_t i = 2; i < fields; i++) {
        snprintf(text, sizeof text, "column %zu", i + 1);
        run->names[i] = text;
    }
    ColumnSummary empty = {0.0, 0.0, 0.0, 0, 0, 0.0};
    run->columns.assign(fields - 2, empty);
}

// ET went back at this row: the rows from here on are a run of their own.
void ContinueRun(LogReader *reader) {
    size_t origin = reader->runs.size() - 1;
    while (reader->runs[origin].continued) {
        origin--;
    }
    char text[256];
    snprintf(text, sizeof text,
             "ET goes back from %.2f s to %.2f s at line %" PRIu64 ", so the rows from there on "
             "are shown as a run of their own, under the header of run %" PRIu64 ".",
             reader->runs.back().lastEt, reader->row[1], reader->lines,
             reader->runs[origin].number);
    LogRun run = reader->runs[origin];
    run.number = reader->runs.size() + 1;
    ColumnSummary empty = {0.0, 0.0, 0.0, 0, 0, 0.0};
    run.columns.assign(run.columns.size(), empty);
    run.rows = 0;
    run.lastEt = 0.0;
    run.skippedLines = 0;
    run.firstSkippedLine = 0;
    run.note = run.note.empty() ? std::string(text) : text + (" " + run.note);
    run.continued = true;
    reader->runs.push_back(run);
    TellRunStarted(reader);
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

// Reads a line as a row of at most fields fields into reader->row and
// rowJson: the number of fields, or 0 when the line is not a row. line[length]
// is readable (a line end, or the NUL of a string).
size_t ParseRow(LogReader *reader, const char *line, size_t length, size_t fields) {
    // The logger ends every row with ", ": only blanks may follow the last ",".
    size_t end = length;
    while (end > 0 && IsBlank(line[end - 1])) {
        end--;
    }
    if (end == 0 || line[end - 1] != ',') {
        return 0;
    }
    reader->row.resize(fields);
    reader->rowJson.clear();
    size_t field = 0;
    size_t position = 0;
    while (position < end) {
        if (field == fields) {
            return 0;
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
            return 0;
        }
        // strtod stops at the "," at the latest, which is inside the line.
        char *parsed = nullptr;
        double value = strtod(start, &parsed);
        if (parsed != start + textLength) {
            return 0;
        }
        reader->row[field] = value;
        if (field == 1) {
            if (!isfinite(value)) {
                return 0;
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
    reader->row.resize(field);
    // LogID and ET at least.
    return field >= 2 ? field : 0;
}

// Folds reader->row into the last run and hands it over.
void TakeRow(LogReader *reader) {
    LogRun *run = &reader->runs.back();
    if (run->rows > 0 && reader->row[1] < run->lastEt) {
        ContinueRun(reader);
        run = &reader->runs.back();
    }
    size_t fields = run->names.size();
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
}

void HoldRow(LogReader *reader, const char *line, size_t length) {
    reader->runState = kRunHolding;
    reader->heldRow.swap(reader->row);
    reader->heldJson.swap(reader->rowJson);
    reader->heldLine.assign(line, length);
    reader->heldLineNumber = reader->lines;
}

// The held row, handed over as the line it came from, then the current line
// as it was.
void TakeHeldRow(LogReader *reader) {
    const char *text = reader->lineText;
    size_t length = reader->lineLength;
    reader->row.swap(reader->heldRow);
    reader->rowJson.swap(reader->heldJson);
    reader->lineText = reader->heldLine.data();
    reader->lineLength = reader->heldLine.size();
    TakeRow(reader);
    reader->row.swap(reader->heldRow);
    reader->rowJson.swap(reader->heldJson);
    reader->lineText = text;
    reader->lineLength = length;
}

// The held row's width is the run's: the run is told, then the row.
void SettleOnHeldRow(LogReader *reader) {
    NarrowRun(reader, reader->heldRow.size());
    TellRunStarted(reader);
    TakeHeldRow(reader);
}

// Tells the last run's start if no row has told it yet: a lone held row
// gives the run its width.
void SettleRun(LogReader *reader) {
    if (reader->runs.empty() || reader->runState == kRunSettled) {
        return;
    }
    if (reader->runState == kRunHolding) {
        SettleOnHeldRow(reader);
    } else {
        TellRunStarted(reader);
    }
}

// A row of the last run, or -1 when the line is not one.
int ReadRow(LogReader *reader, const char *line, size_t length) {
    if (reader->runs.empty()) {
        return -1;
    }
    size_t width = reader->runs.back().names.size();
    size_t fields = ParseRow(reader, line, length, width);
    if (fields == 0) {
        return -1;
    }
    if (reader->runState == kRunSettled) {
        if (fields != width) {
            return -1;
        }
        TakeRow(reader);
        return 0;
    }
    if (fields == width) {
        // The header's width: a narrower row held before was cut short.
        if (reader->runState == kRunHolding) {
            CountSkipped(reader, reader->heldLineNumber);
        }
        TellRunStarted(reader);
        TakeRow(reader);
        return 0;
    }
    if (reader->runState == kRunHolding) {
        if (fields == reader->heldRow.size()) {
            SettleOnHeldRow(reader);
            TakeRow(reader);
            return 0;
        }
        CountSkipped(reader, reader->heldLineNumber);
    }
    // Fewer fields than the header: the next row tells whether this is the
    // run's width or a row cut short.
    HoldRow(reader, line, length);
    return 0;
}

void ReadLine(LogReader *reader, const char *line, size_t length) {
    reader->lines++;
    bool crLf = length > 0 && line[length - 1] == '\r';
    if (crLf) {
        length--;
    }
    reader->lineText = line;
    reader->lineLength = length;
    bool header = IsHeader(line, length);
    // Rows, the most of the lines, hold no NUL byte.
    if (!header && ReadRow(reader, line, length) == 0) {
        return;
    }
    // A header after NUL bytes: the damaged part before it is one skipped line.
    size_t split = FindHeaderAfterNul(line, length);
    while (split < length) {
        CountSkipped(reader, reader->lines);
        line += split;
        length -= split;
        split = FindHeaderAfterNul(line, length);
        header = true;
    }
    if (header) {
        SettleRun(reader);
        reader->lineText = line;
        reader->lineLength = length;
        StartRun(reader, line, length, crLf);
    } else {
        CountSkipped(reader, reader->lines);
    }
}

// The line grew past kLogLineMax: what it holds up to its last header after
// a NUL byte is skipped now; that header's line, when it still fits with
// length bytes more, stays pending. Otherwise the line is passed over.
void PassLongLine(LogReader *reader, size_t length) {
    reader->headerMatch = kNoHeaderMatch;
    const char *held = reader->pending.data();
    size_t size = reader->pending.size();
    size_t at = 0;
    size_t last = 0; // where the last header found begins
    size_t end = 0;
    while (at < size && ScanForHeader(reader, held + at, size - at, &end)) {
        at += end;
        last = at - kHeaderPrefixLength;
        CountSkipped(reader, reader->lines + 1);
    }
    if (last > 0) {
        reader->pending.erase(0, last);
        if (reader->pending.size() + length <= kLogLineMax) {
            return;
        }
        // The scan's state holds for the end of the pending bytes still.
    }
    reader->pending.clear();
    reader->overlong = true;
}

// A line too long to hold: counted once, at its end.
void EndOverlongLine(LogReader *reader) {
    reader->lines++;
    CountSkipped(reader, reader->lines);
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
    reader->pending.clear();
    reader->overlong = false;
    reader->headerMatch = kNoHeaderMatch;
    reader->row.clear();
    reader->runState = kRunSettled;
    reader->heldRow.clear();
    reader->heldJson.clear();
    reader->heldLine.clear();
    reader->heldLineNumber = 0;
}

void ReadLogChunk(LogReader *reader, const char *data, size_t size) {
    reader->bytes += size;
    size_t position = 0;
    while (position < size) {
        const char *start = data + position;
        const char *newline = (const char *)memchr(start, '\n', size - position);
        size_t length = newline ? (size_t)(newline - start) : size - position;
        if (reader->overlong) {
            // Passed over up to its end, or up to a header after a NUL byte.
            size_t end = 0;
            if (ScanForHeader(reader, start, length, &end)) {
                CountSkipped(reader, reader->lines + 1);
                reader->overlong = false;
                reader->pending.assign(kHeaderPrefix, kHeaderPrefixLength);
                position += end;
                continue;
            }
            if (newline) {
                EndOverlongLine(reader);
            }
        } else if (reader->pending.size() + length > kLogLineMax) {
            PassLongLine(reader, length);
            // Again, held or passed over.
            continue;
        } else if (newline && reader->pending.empty()) {
            ReadLine(reader, start, length);
        } else {
            reader->pending.append(start, length);
            if (newline) {
                ReadLine(reader, reader->pending.data(), reader->pending.size());
                reader->pending.clear();
            }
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
    reader->lineText = nullptr;
    reader->lineLength = 0;
    SettleRun(reader);
}
