// Arbitrary bytes as a log: the reader must hand over the same runs and rows
// however the file is cut into pieces, account for every line, give rows as
// JSON numbers only, and the page it makes must hold no element that the
// log's text could have opened.
//
// Input layout: the first byte sets the piece size (1 to 256) of the second
// reading; the rest is the log.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz_check.h"
#include "log_reader.h"
#include "page_writer.h"

namespace {

// The last row's ET in the run being read: ET never falls within a run.
double lastEt;

void Record(void *context, LogEvent event, const LogReader *reader) {
    std::string *events = (std::string *)context;
    if (event == kLogRunStarted) {
        *events += "run " + reader->runs.back().header + "\n";
        lastEt = -HUGE_VAL;
        return;
    }
    for (char c : reader->rowJson) {
        FUZZ_REQUIRE(strchr("0123456789.eE+-nul,", c) != nullptr);
    }
    double et = strtod(reader->rowJson.c_str(), nullptr);
    FUZZ_REQUIRE(et >= lastEt);
    lastEt = et;
    FUZZ_REQUIRE(reader->runs.back().names.size() == reader->row.size());
    *events += reader->rowJson + "\n";
}

void Read(const uint8_t *data, size_t size, size_t piece, LogReader *reader, std::string *events) {
    StartLogReader(reader, Record, events);
    for (size_t at = 0; at < size; at += piece) {
        ReadLogChunk(reader, (const char *)data + at, size - at < piece ? size - at : piece);
    }
    FinishLogReader(reader);
}

size_t Count(const std::string &text, const char *what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        count++;
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    size_t piece = (size_t)data[0] + 1;
    data++;
    size--;

    LogReader whole;
    std::string wholeEvents;
    Read(data, size, size + 1, &whole, &wholeEvents);
    LogReader pieces;
    std::string pieceEvents;
    Read(data, size, piece, &pieces, &pieceEvents);
    FUZZ_REQUIRE(wholeEvents == pieceEvents);
    FUZZ_REQUIRE(whole.lines == pieces.lines && whole.skippedLines == pieces.skippedLines);
    // A line holds one row, header or skipped line, or skipped parts before
    // a header; a run may also start at a row whose ET goes back.
    FUZZ_REQUIRE(whole.rows + whole.skippedLines + whole.runs.size() >= whole.lines);

    // Some C libraries refuse a memory stream of no bytes.
    FILE *log = size > 0 ? fmemopen((void *)data, size, "rb") : fopen("/dev/null", "rb");
    FUZZ_REQUIRE(log != nullptr);
    char *text = nullptr;
    size_t textSize = 0;
    FILE *page = open_memstream(&text, &textSize);
    FUZZ_REQUIRE(page != nullptr);
    ReportTotals totals;
    int result = WriteReportPage(log, page, "log.csv", &totals);
    fclose(log);
    fclose(page);
    std::string html(text, textSize);
    free(text);
    FUZZ_REQUIRE(result == 0 || result == kReportEmptyLog || result == kReportNoHeader);
    FUZZ_REQUIRE(totals.rows == whole.rows && totals.runs == whole.runs.size());
    if (result == 0) {
        // The rows' pieces (one or two per run with rows here: a piece and
        // its texts), the run list, the chart library and the page's own.
        size_t pieces = Count(html, "class=\"kestrune-piece\"");
        size_t texts = Count(html, "class=\"kestrune-texts\"");
        FUZZ_REQUIRE(pieces <= whole.runs.size() && texts <= pieces);
        FUZZ_REQUIRE(Count(html, "<script") == pieces + texts + 3);
        FUZZ_REQUIRE(Count(html, "</script") == pieces + texts + 3);
        FUZZ_REQUIRE(Count(html, "<table") == Count(html, "</table>"));
        for (unsigned char c : html) {
            FUZZ_REQUIRE(c < 0x80);
        }
    }
    return 0;
}
