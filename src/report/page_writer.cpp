#include "page_writer.h"

#include <inttypes.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "log_reader.h"
#include "page_assets.h"
#include "page_contract.h"

namespace {

const size_t kReadChunk = 1 << 16;

void Put(FILE *page, const char *text) {
    fputs(text, page);
}

// A byte that is no printable character in Latin-1: C0 and C1 controls, DEL.
bool IsControl(unsigned char c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// Text for HTML, each byte a Latin-1 character; controls as U+FFFD.
void PutHtml(FILE *page, const char *text, size_t length) {
    for (size_t i = 0; i < length; i++) {
        unsigned char c = (unsigned char)text[i];
        switch (c) {
        case '&':
            Put(page, "&amp;");
            break;
        case '<':
            Put(page, "&lt;");
            break;
        case '>':
            Put(page, "&gt;");
            break;
        case '"':
            Put(page, "&quot;");
            break;
        case '\'':
            Put(page, "&#39;");
            break;
        default:
            if (IsControl(c)) {
                Put(page, "&#xFFFD;");
            } else if (c >= 0xA0) {
                fprintf(page, "&#%u;", (unsigned)c);
            } else {
                fputc(c, page);
            }
        }
    }
}

// A file's path: UTF-8 on every platform (the page's own encoding), so bytes
// above 0x7F pass as they are.
void PutHtmlPath(FILE *page, const char *path) {
    for (const char *c = path; *c != '\0'; c++) {
        if ((unsigned char)*c >= 0x80) {
            fputc(*c, page);
        } else {
            PutHtml(page, c, 1);
        }
    }
}

void PutHtml(FILE *page, const std::string &text) {
    PutHtml(page, text.data(), text.size());
}

// A JSON string that is safe inside a script element: no "<", ">" or "&", and
// nothing above 0x7F, so the page is ASCII throughout.
void PutJsonString(FILE *page, const std::string &text) {
    fputc('"', page);
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            fputc('\\', page);
            fputc(c, page);
        } else if (IsControl(c)) {
            Put(page, "\\ufffd");
        } else if (c >= 0xA0 || c == '<' || c == '>' || c == '&') {
            fprintf(page, "\\u%04x", (unsigned)c);
        } else {
            fputc(c, page);
        }
    }
    fputc('"', page);
}

// A value for the tables, as the logger writes it: two decimals.
void PutValue(FILE *page, double value) {
    if (isnan(value)) {
        Put(page, "nan");
    } else if (isinf(value)) {
        Put(page, value < 0 ? "-inf" : "inf");
    } else {
        fprintf(page, "%.2f", value);
    }
}

// A chart's title: its name, or its column number when the name is empty.
std::string ColumnTitle(const LogRun *run, size_t field) {
    if (!run->names[field].empty()) {
        return run->names[field];
    }
    char text[48];
    snprintf(text, sizeof text, "column %zu", field + 1);
    return text;
}

// The rows go into the page in pieces, each far below what a browser parses
// in one string. A piece is base64 of one varint per field, row after row:
// 0 for "no value here", else 1 + the zigzag of the field's change since its
// last value in the piece (LogID as an integer, every other field in
// hundredths). A row that these numbers cannot give back byte for byte (not
// "%d, %.2f, ..., " as the logger writes it: "-0.00", "1e5", "inf", other
// blanks, too many digits) is all zeros there, and its text and values go
// into the piece's texts list as [row, "text", [ET, value...]].
const size_t kPieceBytes = 3 << 20;
const size_t kPieceTextBytes = 4 << 20;
// Fields of more digits fall back to the row's text: the page's numbers are
// exact only up to 2^53.
const int kMaxDigits = 15;

struct PageState {
    FILE *page;
    std::vector<int64_t> last; // per field: its last value in the piece
    std::vector<int64_t> row;  // the row's fields as numbers
    std::vector<unsigned char> piece;
    std::string texts; // the piece's texts list, without its brackets
    std::string base64;
    uint64_t run;
    uint64_t first; // the piece's first row in the run
    uint64_t rows;  // rows in the piece
};

// Reads "-?digits" (with ".dd" when hundredths) at *at as the logger writes
// it: no leading zero, no "-0". Sets *value (in hundredths) and moves *at.
bool ScanFixed(const char *text, size_t length, size_t *at, bool hundredths, int64_t *value) {
    size_t i = *at;
    bool negative = i < length && text[i] == '-';
    if (negative) {
        i++;
    }
    size_t digits = i;
    int64_t number = 0;
    while (i < length && text[i] >= '0' && text[i] <= '9') {
        if (i - digits == (size_t)kMaxDigits) {
            return false;
        }
        number = number * 10 + (text[i] - '0');
        i++;
    }
    size_t count = i - digits;
    if (count == 0 || (count > 1 && text[digits] == '0')) {
        return false;
    }
    if (hundredths) {
        if (i + 3 > length || text[i] != '.' || text[i + 1] < '0' || text[i + 1] > '9' ||
            text[i + 2] < '0' || text[i + 2] > '9') {
            return false;
        }
        number = number * 100 + (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
        i += 3;
        count += 2;
    }
    if (count > (size_t)kMaxDigits || (negative && number == 0)) {
        return false;
    }
    *value = negative ? -number : number;
    *at = i;
    return true;
}

// The row's fields when the line is exactly "%d, %.2f, %.2f, ..., ".
bool ScanRow(const char *line, size_t length, size_t fields, std::vector<int64_t> *values) {
    size_t at = 0;
    for (size_t f = 0; f < fields; f++) {
        if (!ScanFixed(line, length, &at, f > 0, &(*values)[f])) {
            return false;
        }
        if (at + 2 > length || line[at] != ',' || line[at + 1] != ' ') {
            return false;
        }
        at += 2;
    }
    return at == length;
}

void PutVarint(std::vector<unsigned char> *bytes, uint64_t value) {
    while (value >= 0x80) {
        bytes->push_back((unsigned char)(value | 0x80));
        value >>= 7;
    }
    bytes->push_back((unsigned char)value);
}

// A log's bytes as a JSON string, exactly: every byte one character (its
// Latin-1 code), and nothing that could end a script element.
void AppendJsonBytes(std::string *json, const char *text, size_t length) {
    json->push_back('"');
    for (size_t i = 0; i < length; i++) {
        unsigned char c = (unsigned char)text[i];
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", (unsigned)c);
            json->append(escaped);
        } else {
            json->push_back((char)c);
        }
    }
    json->push_back('"');
}

void PutJsonBytes(FILE *page, const std::string &text) {
    std::string json;
    AppendJsonBytes(&json, text.data(), text.size());
    fwrite(json.data(), 1, json.size(), page);
}

void AppendJsonValue(std::string *json, double value) {
    if (!isfinite(value)) {
        json->append("null");
        return;
    }
    char text[32];
    int written = snprintf(text, sizeof text, "%.17g", value);
    json->append(text, (size_t)written);
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void FlushPiece(PageState *state) {
    if (state->rows == 0) {
        return;
    }
    const std::vector<unsigned char> &bytes = state->piece;
    std::string *out = &state->base64;
    out->clear();
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned v = (unsigned)bytes[i] << 16 | (unsigned)bytes[i + 1] << 8 | bytes[i + 2];
        out->push_back(kBase64[v >> 18]);
        out->push_back(kBase64[(v >> 12) & 63]);
        out->push_back(kBase64[(v >> 6) & 63]);
        out->push_back(kBase64[v & 63]);
    }
    if (i < bytes.size()) {
        unsigned v = (unsigned)bytes[i] << 16;
        if (i + 1 < bytes.size()) {
            v |= (unsigned)bytes[i + 1] << 8;
        }
        out->push_back(kBase64[v >> 18]);
        out->push_back(kBase64[(v >> 12) & 63]);
        out->push_back(i + 1 < bytes.size() ? kBase64[(v >> 6) & 63] : '=');
        out->push_back('=');
    }
    fprintf(state->page,
            "<script type=\"text/plain\" class=\"%s\" %s=\"%" PRIu64 "\" %s=\"%" PRIu64
            "\" %s=\"%" PRIu64 "\">",
            kPagePiecesClass, kPageRunAttribute, state->run, kPageFirstAttribute, state->first,
            kPageRowsAttribute, state->rows);
    fwrite(out->data(), 1, out->size(), state->page);
    Put(state->page, "</script>\n");
    if (!state->texts.empty()) {
        fprintf(state->page, "<script type=\"application/json\" class=\"%s\" %s=\"%" PRIu64 "\">[",
                kPageTextsClass, kPageRunAttribute, state->run);
        fwrite(state->texts.data(), 1, state->texts.size(), state->page);
        Put(state->page, "]</script>\n");
    }
    state->first += state->rows;
    state->rows = 0;
    state->piece.clear();
    state->texts.clear();
    std::fill(state->last.begin(), state->last.end(), 0);
}

void PutRow(PageState *state, const LogReader *reader) {
    const LogRun *run = &reader->runs.back();
    size_t fields = run->names.size();
    std::vector<int64_t> &values = state->last;
    std::vector<int64_t> &row = state->row;
    row.resize(fields);
    if (ScanRow(reader->lineText, reader->lineLength, fields, &row)) {
        for (size_t f = 0; f < fields; f++) {
            int64_t change = row[f] - values[f];
            uint64_t zigzag =
                change < 0 ? ((uint64_t)(-(change + 1)) << 1) | 1 : (uint64_t)change << 1;
            PutVarint(&state->piece, zigzag + 1);
            values[f] = row[f];
        }
    } else {
        state->piece.insert(state->piece.end(), fields, 0);
        if (!state->texts.empty()) {
            state->texts.push_back(',');
        }
        char index[32];
        snprintf(index, sizeof index, "[%" PRIu64 ",", state->first + state->rows);
        state->texts.append(index);
        AppendJsonBytes(&state->texts, reader->lineText, reader->lineLength);
        state->texts.append(",[");
        for (size_t f = 1; f < fields; f++) {
            if (f > 1) {
                state->texts.push_back(',');
            }
            AppendJsonValue(&state->texts, reader->row[f]);
        }
        state->texts.append("]]");
    }
    state->rows++;
    if (state->piece.size() >= kPieceBytes || state->texts.size() >= kPieceTextBytes) {
        FlushPiece(state);
    }
}

void OnLogEvent(void *context, LogEvent event, const LogReader *reader) {
    PageState *state = (PageState *)context;
    if (event == kLogRunStarted) {
        FlushPiece(state);
        state->run = reader->runs.back().number;
        state->first = 0;
        state->last.assign(reader->runs.back().names.size(), 0);
        return;
    }
    PutRow(state, reader);
}

void PutSkipped(FILE *page, uint64_t count, uint64_t first) {
    if (count == 0) {
        return;
    }
    fprintf(page,
            "<p class=\"skipped\">%" PRIu64 " %s skipped (not a row of %s header), the first at "
            "line %" PRIu64 ".</p>\n",
            count, count == 1 ? "line" : "lines", count == 1 ? "its" : "their", first);
}

void PutRun(FILE *page, const LogRun *run) {
    fprintf(page, "<section class=\"run\" id=\"%s%" PRIu64 "\">\n<h2>Run %" PRIu64 "</h2>\n",
            kPageRunSectionPrefix, run->number, run->number);
    fprintf(page, "<p>Header, line %" PRIu64 ":</p>\n<code class=\"header\">", run->headerLine);
    PutHtml(page, run->header);
    Put(page, "</code>\n");
    if (!run->note.empty()) {
        Put(page, "<p class=\"note\">");
        PutHtml(page, run->note);
        Put(page, "</p>\n");
    }
    if (run->rows == 0) {
        Put(page, "<p class=\"rows\">no rows</p>\n");
    } else {
        fprintf(page, "<p class=\"rows\">%" PRIu64 " %s, duration %.2f s", run->rows,
                run->rows == 1 ? "row" : "rows", run->lastEt);
        if (run->lastEt > 0) {
            fprintf(page, ", %.1f rows per second", (double)run->rows / run->lastEt);
        }
        Put(page, "</p>\n");
    }
    PutSkipped(page, run->skippedLines, run->firstSkippedLine);
    // The charts first (its script fills them), then the views, then the
    // columns' figures.
    fprintf(page, "<div class=\"charts\" id=\"%s%" PRIu64 "\"></div>\n", kPageChartsPrefix,
            run->number);
    fprintf(page, "<div class=\"views\" id=\"%s%" PRIu64 "\"></div>\n", kPageViewsPrefix,
            run->number);
    if (run->columns.empty()) {
        Put(page, "<p>no columns</p>\n");
    } else if (run->rows > 0) {
        fprintf(page,
                "<table class=\"%s\"><thead><tr><th>Column</th><th>Minimum</th>"
                "<th>Maximum</th><th>Mean</th><th>Last</th><th>Gaps</th></tr></thead><tbody>\n",
                kPageStatisticsClass);
        for (size_t i = 0; i < run->columns.size(); i++) {
            const ColumnSummary *column = &run->columns[i];
            Put(page, "<tr><td>");
            PutHtml(page, ColumnTitle(run, i + 2));
            if (column->values > 0) {
                Put(page, "</td><td>");
                PutValue(page, column->minimum);
                Put(page, "</td><td>");
                PutValue(page, column->maximum);
                Put(page, "</td><td>");
                PutValue(page, column->sum / (double)column->values);
            } else {
                Put(page, "</td><td>-</td><td>-</td><td>-");
            }
            Put(page, "</td><td>");
            PutValue(page, column->last);
            fprintf(page, "</td><td>%" PRIu64 "</td></tr>\n", column->gaps);
        }
        Put(page, "</tbody></table>\n");
    }
    Put(page, "</section>\n");
}

// The runs as the script needs them: number, row count, the names exactly
// as logged and as chart titles, the header line and its line end.
void PutRunList(FILE *page, const LogReader *reader) {
    fprintf(page, "<script type=\"application/json\" id=\"%s\">[", kPageRunListId);
    for (size_t r = 0; r < reader->runs.size(); r++) {
        const LogRun *run = &reader->runs[r];
        fprintf(page, "%s{\"%s\":%" PRIu64 ",\"%s\":%" PRIu64 ",\"%s\":[", r > 0 ? "," : "",
                kPageNumberField, run->number, kPageRowsField, run->rows, kPageNamesField);
        for (size_t i = 2; i < run->names.size(); i++) {
            if (i > 2) {
                fputc(',', page);
            }
            PutJsonBytes(page, run->names[i]);
        }
        fprintf(page, "],\"%s\":[", kPageTitlesField);
        for (size_t i = 2; i < run->names.size(); i++) {
            if (i > 2) {
                fputc(',', page);
            }
            PutJsonString(page, ColumnTitle(run, i));
        }
        fprintf(page, "],\"%s\":", kPageHeaderField);
        PutJsonBytes(page, run->header);
        fprintf(page, ",\"%s\":\"%s\"}", kPageLineEndField, run->headerCrLf ? "\\r\\n" : "\\n");
    }
    Put(page, "]</script>\n");
}

void PutHead(FILE *page, const char *logName) {
    Put(page, "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
              // Nothing may be fetched: everything the page needs is inside it.
              "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
              "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:\">\n"
              "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
              "<title>");
    PutHtmlPath(page, logName);
    Put(page, " - kestrune-report</title>\n<style>\n");
    fwrite(kUplotStyle, 1, kUplotStyleSize, page);
    Put(page, "\n");
    fwrite(kCommonStyle, 1, kCommonStyleSize, page);
    fwrite(kPageStyle, 1, kPageStyleSize, page);
    Put(page, "\n");
    fwrite(kViewsStyle, 1, kViewsStyleSize, page);
    Put(page, "</style>\n</head>\n<body>\n");
}

void Totals(const LogReader *reader, ReportTotals *totals) {
    totals->bytes = reader->bytes;
    totals->lines = reader->lines;
    totals->runs = reader->runs.size();
    totals->rows = reader->rows;
    totals->fewestColumns = 0;
    totals->mostColumns = 0;
    for (const LogRun &run : reader->runs) {
        uint64_t columns = run.columns.size();
        if (&run == &reader->runs[0] || columns < totals->fewestColumns) {
            totals->fewestColumns = columns;
        }
        if (columns > totals->mostColumns) {
            totals->mostColumns = columns;
        }
    }
    totals->skippedLines = reader->skippedLines;
    totals->firstSkippedLine = reader->firstSkippedLine;
}

} // namespace

ReportPageResult WriteReportPage(FILE *log, FILE *page, const char *logName, ReportTotals *totals) {
    LogReader reader;
    PageState state;
    state.page = page;
    state.run = 0;
    state.first = 0;
    state.rows = 0;
    state.piece.reserve(kPieceBytes + 4096);
    StartLogReader(&reader, OnLogEvent, &state);
    // The page takes each row from its line.
    reader.wantRowJson = false;
    PutHead(page, logName);

    std::vector<char> chunk(kReadChunk);
    for (;;) {
        size_t got = fread(chunk.data(), 1, chunk.size(), log);
        if (got > 0) {
            ReadLogChunk(&reader, chunk.data(), got);
        }
        if (got < chunk.size()) {
            break;
        }
    }
    if (ferror(log)) {
        Totals(&reader, totals);
        return kReportReadFailed;
    }
    FinishLogReader(&reader);
    Totals(&reader, totals);
    if (reader.bytes == 0) {
        return kReportEmptyLog;
    }
    if (reader.runs.empty()) {
        return kReportNoHeader;
    }
    // The last run's last rows.
    FlushPiece(&state);

    char summary[256];
    FormatReportSummary(totals, summary, sizeof summary);
    Put(page, "<header>\n<h1>");
    PutHtmlPath(page, logName);
    Put(page, "</h1>\n<p class=\"summary\">");
    PutHtml(page, summary, strlen(summary));
    Put(page, "</p>\n</header>\n");
    for (const LogRun &run : reader.runs) {
        PutRun(page, &run);
    }
    PutRunList(page, &reader);
    Put(page, "<script>\n");
    fwrite(kUplotScript, 1, kUplotScriptSize, page);
    Put(page, "\n</script>\n<script>\n");
    fwrite(kPageScript, 1, kPageScriptSize, page);
    Put(page, "\n</script>\n</body>\n</html>\n");
    if (fflush(page) != 0 || ferror(page)) {
        return kReportWriteFailed;
    }
    return kReportWritten;
}

void FormatReportSummary(const ReportTotals *totals, char *text, size_t size) {
    char fewest[32] = "";
    if (totals->fewestColumns != totals->mostColumns) {
        snprintf(fewest, sizeof fewest, "%" PRIu64 " to ", totals->fewestColumns);
    }
    int used = snprintf(text, size, "%" PRIu64 " %s, %" PRIu64 " %s, %s%" PRIu64 " %s",
                        totals->runs, totals->runs == 1 ? "run" : "runs", totals->rows,
                        totals->rows == 1 ? "row" : "rows", fewest, totals->mostColumns,
                        totals->mostColumns == 1 && fewest[0] == '\0' ? "column" : "columns");
    if (totals->skippedLines > 0 && used > 0 && (size_t)used < size) {
        snprintf(text + used, size - (size_t)used,
                 "; %" PRIu64 " %s skipped, the first at line %" PRIu64, totals->skippedLines,
                 totals->skippedLines == 1 ? "line" : "lines", totals->firstSkippedLine);
    }
}
