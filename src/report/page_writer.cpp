#include "page_writer.h"

#include <inttypes.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "log_reader.h"
#include "page_assets.h"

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

// Each run's rows script stays open until the next run starts, or the log ends.
void OnLogEvent(void *context, LogEvent event, const LogReader *reader) {
    FILE *page = (FILE *)context;
    const LogRun *run = &reader->runs.back();
    if (event == kLogRunStarted) {
        if (run->number > 1) {
            Put(page, "]</script>\n");
        }
        fprintf(page, "<script type=\"application/json\" id=\"kestrune-rows-%" PRIu64 "\">[",
                run->number);
        return;
    }
    if (run->rows > 1) {
        fputc(',', page);
    }
    // Without the row's last ",".
    fwrite(reader->rowJson.data(), 1, reader->rowJson.size() - 1, page);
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
    fprintf(page, "<section class=\"run\" id=\"run-%" PRIu64 "\">\n<h2>Run %" PRIu64 "</h2>\n",
            run->number, run->number);
    fprintf(page, "<p>Header, line %" PRIu64 ":</p>\n<code class=\"header\">", run->headerLine);
    PutHtml(page, run->header);
    Put(page, "</code>\n");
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
    if (run->columns.empty()) {
        Put(page, "<p>no columns</p>\n");
    } else if (run->rows > 0) {
        Put(page, "<table class=\"columns\"><thead><tr><th>Column</th><th>Minimum</th>"
                  "<th>Maximum</th><th>Mean</th><th>Last</th><th>Gaps</th></tr></thead><tbody>\n");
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
    fprintf(page, "<div class=\"charts\" id=\"kestrune-charts-%" PRIu64 "\"></div>\n</section>\n",
            run->number);
}

// The runs as the script needs them: number, chart titles, row count.
void PutRunList(FILE *page, const LogReader *reader) {
    Put(page, "<script type=\"application/json\" id=\"kestrune-runs\">[");
    for (size_t r = 0; r < reader->runs.size(); r++) {
        const LogRun *run = &reader->runs[r];
        fprintf(page, "%s{\"number\":%" PRIu64 ",\"rows\":%" PRIu64 ",\"titles\":[",
                r > 0 ? "," : "", run->number, run->rows);
        for (size_t i = 2; i < run->names.size(); i++) {
            if (i > 2) {
                fputc(',', page);
            }
            PutJsonString(page, ColumnTitle(run, i));
        }
        Put(page, "]}");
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

int WriteReportPage(FILE *log, FILE *page, const char *logName, ReportTotals *totals) {
    LogReader reader;
    StartLogReader(&reader, OnLogEvent, page);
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
    // The last run's rows.
    Put(page, "]</script>\n");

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
    // The views first: the charts' script hands each run to them.
    fwrite(kViewsScript, 1, kViewsScriptSize, page);
    Put(page, "\n");
    fwrite(kPageScript, 1, kPageScriptSize, page);
    Put(page, "\n</script>\n</body>\n</html>\n");
    if (fflush(page) != 0 || ferror(page)) {
        return kReportWriteFailed;
    }
    return 0;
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
