// The log reader: runs, rows, the lines it skips and why, column summaries,
// and the same result however the file arrives in pieces.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_reader.h"
#include "page_writer.h"

namespace {

// Every event as text: "run N [names]" with the run's note, and "row JSON".
void Record(void *context, LogEvent event, const LogReader *reader) {
    std::string *events = (std::string *)context;
    if (event == kLogRunStarted) {
        const LogRun &run = reader->runs.back();
        *events += "run " + std::to_string(run.number) + " [";
        for (const std::string &name : run.names) {
            *events += name + "|";
        }
        *events += "]";
        if (!run.note.empty()) {
            *events += " " + run.note;
        }
        *events += "\n";
    } else {
        *events += "row " + reader->rowJson + "\n";
    }
}

struct Read {
    std::string events;
    LogReader reader;
};

void ReadInPieces(const std::string &text, size_t piece, Read *read) {
    StartLogReader(&read->reader, Record, &read->events);
    for (size_t at = 0; at < text.size(); at += piece) {
        size_t size = text.size() - at < piece ? text.size() - at : piece;
        ReadLogChunk(&read->reader, text.data() + at, size);
    }
    FinishLogReader(&read->reader);
}

const char kHeader[] = "LogID,ET,Coolant,Speed,\r\n";

struct Case {
    const char *what;
    std::string log;
    const char *events; // what the reader hands over
    uint64_t skipped;
    uint64_t firstSkipped;
};

const std::vector<Case> &Cases() {
    static const std::vector<Case> cases = {
        {"rows as the logger writes them",
         std::string(kHeader) + "1, 0.00, 85.00, 812.25, \r\n2, 0.01, -0.50, 815.50, \r\n",
         "run 1 [LogID|ET|Coolant|Speed|]\nrow 0.00,85.00,812.25,\nrow 0.01,-0.50,815.50,\n", 0, 0},
        {"runs with other columns, and a run with no rows",
         std::string(kHeader) + "1, 0.00, 1.00, 2.00, \r\nLogID,ET,\r\nLogID,ET,A,\r\n" +
             "1, 0.50, 7.00, \r\n",
         "run 1 [LogID|ET|Coolant|Speed|]\nrow 0.00,1.00,2.00,\nrun 2 [LogID|ET|]\n"
         "run 3 [LogID|ET|A|]\nrow 0.50,7.00,\n",
         0, 0},
        {"LF line ends read as CR LF do", "LogID,ET,Coolant,Speed,\n1, 0.00, 85.00, 812.25, \n",
         "run 1 [LogID|ET|Coolant|Speed|]\nrow 0.00,85.00,812.25,\n", 0, 0},
        {"a last row without its line end is whole when it ends in ', '",
         std::string(kHeader) + "1, 0.00, 85.00, 812.25, ",
         "run 1 [LogID|ET|Coolant|Speed|]\nrow 0.00,85.00,812.25,\n", 0, 0},
        {"a last row cut short", std::string(kHeader) + "1, 0.00, 1.00, 2.00, \r\n2, 0.01, 85.0",
         "run 1 [LogID|ET|Coolant|Speed|]\nrow 0.00,1.00,2.00,\n", 1, 3},
        {"a row cut after a field's comma, before a whole row",
         std::string(kHeader) + "1, 0.00, 1.00, \r\n2, 0.01, 1.00, 2.00, \r\n",
         "run 1 [LogID|ET|Coolant|Speed|]\nrow 0.01,1.00,2.00,\n", 1, 2},
        {"a row with a field too many", std::string(kHeader) + "1, 0.00, 1.00, 2.00, 3.00, \r\n",
         "run 1 [LogID|ET|Coolant|Speed|]\n", 1, 2},
        {"a field that is not a number, or empty",
         std::string(kHeader) + "1, 0.00, 1.0x, 2.00, \r\n2, 0.01, , 2.00, \r\n",
         "run 1 [LogID|ET|Coolant|Speed|]\n", 2, 2},
        {"binary garbage with NUL bytes",
         std::string(kHeader) + std::string("1, 0.00, 1\0\x01\xff, 2.00, \r\n", 23) +
             "2, 0.01, 1.00, 2.00, \r\n",
         "run 1 [LogID|ET|Coolant|Speed|]\nrow 0.01,1.00,2.00,\n", 1, 2},
        {"a line of 100,000 characters",
         std::string(kHeader) + std::string(100000, '7') + "\r\n1, 0.00, 1.00, 2.00, \r\n",
         "run 1 [LogID|ET|Coolant|Speed|]\nrow 0.00,1.00,2.00,\n", 1, 2},
        {"a line longer than any the reader holds",
         std::string(kHeader) + std::string(kLogLineMax + 10, ',') + "\r\n1, 0.00, 1.00, 2.00, ",
         "run 1 [LogID|ET|Coolant|Speed|]\nrow 0.00,1.00,2.00,\n", 1, 2},
        {"lines before the first header", "junk\r\n\r\n" + std::string(kHeader),
         "run 1 [LogID|ET|Coolant|Speed|]\n", 2, 1},
        {"inf, -inf, nan and -nan are gaps",
         std::string(kHeader) + "1, 0.00, inf, -inf, \r\n2, 0.01, nan, -nan, \r\n",
         "run 1 [LogID|ET|Coolant|Speed|]\nrow 0.00,null,null,\nrow 0.01,null,null,\n", 0, 0},
        {"an ET that is no finite number", std::string(kHeader) + "1, inf, 1.00, 2.00, \r\n",
         "run 1 [LogID|ET|Coolant|Speed|]\n", 1, 2},
        {"numbers outside JSON's syntax are written in it",
         std::string(kHeader) + "1, +0.5, 1e400, 0x10, \r\n",
         "run 1 [LogID|ET|Coolant|Speed|]\nrow 0.5,null,16,\n", 0, 0},
        {"a header after a row cut short and NUL bytes, on the same line",
         std::string(kHeader) + "1, 0.00, 1.00, 2.00, \r\n2, 0.01, 8" + std::string(5, '\0') +
             "LogID,ET,A,\r\n1, 0.00, 5.00, \r\n",
         "run 1 [LogID|ET|Coolant|Speed|]\nrow 0.00,1.00,2.00,\nrun 2 [LogID|ET|A|]\n"
         "row 0.00,5.00,\n",
         1, 3},
        {"a header after NUL bytes at a line's start, and a header cut short",
         std::string("LogID,ET,A,B") + std::string(3, '\0') + "LogID,ET,A,\r\n" +
             std::string(2, '\0') + "LogID,ET,B,\r\n1, 0.00, 5.00, \r\n",
         "run 1 [LogID|ET|A|]\nrun 2 [LogID|ET|B|]\nrow 0.00,5.00,\n", 2, 1},
        {"NUL bytes with no header after them",
         std::string(kHeader) + "1, 0.00, 1.00, 2.00, \r\n" + std::string(9, '\0') + "LogID,ET",
         "run 1 [LogID|ET|Coolant|Speed|]\nrow 0.00,1.00,2.00,\n", 1, 3},
        {"NUL bytes past the longest line, then a header",
         std::string(kHeader) + "1, 0.0" + std::string(kLogLineMax + 10, '\0') +
             "LogID,ET,A,\r\n1, 0.00, 5.00, \r\n",
         "run 1 [LogID|ET|Coolant|Speed|]\nrun 2 [LogID|ET|A|]\nrow 0.00,5.00,\n", 1, 2},
        {"headers after NUL bytes before and past the longest line",
         std::string(kHeader) + std::string("7\0LogID,ET,A,", 13) + std::string(kLogLineMax, '\0') +
             "LogID,ET,B,\r\n1, 0.00, 5.00, \r\n",
         "run 1 [LogID|ET|Coolant|Speed|]\nrun 2 [LogID|ET|B|]\nrow 0.00,5.00,\n", 2, 2},
        {"ET that goes back starts a run under the same header; an equal ET does not",
         std::string(kHeader) + "1, 0.00, 1.00, 2.00, \r\n2, 1.00, 1.00, 2.00, \r\n" +
             "3, 1.00, 1.00, 2.00, \r\n1, 0.50, 3.00, 4.00, \r\n2, 0.60, 3.00, 4.00, \r\n",
         "run 1 [LogID|ET|Coolant|Speed|]\nrow 0.00,1.00,2.00,\nrow 1.00,1.00,2.00,\n"
         "row 1.00,1.00,2.00,\nrun 2 [LogID|ET|Coolant|Speed|] ET goes back from 1.00 s to "
         "0.50 s at line 5, so the rows from there on are shown as a run of their own, under "
         "the header of run 1.\nrow 0.50,3.00,4.00,\nrow 0.60,3.00,4.00,\n",
         0, 0},
        {"a name with a comma: rows of one width, fewer fields than the header",
         "LogID,ET,AFR, bank 1,RPM,\r\n1, 0.00, 14.70, 812.00, \r\nbroken\r\n"
         "2, 0.01, 14.60, 815.00, \r\n3, 0.02, 14.60, 815.00, 1.00, \r\n"
         "4, 0.00, 14.50, 816.00, \r\n",
         "run 1 [LogID|ET|column 3|column 4|] The header has 5 fields but each row has 4 (a name "
         "may hold a comma), so the columns are titled by their place in the row. The header as "
         "written: LogID,ET,AFR, bank 1,RPM,\nrow 0.00,14.70,812.00,\nrow 0.01,14.60,815.00,\n"
         "run 2 [LogID|ET|column 3|column 4|] ET goes back from 0.01 s to 0.00 s at line 6, so "
         "the rows from there on are shown as a run of their own, under the header of run 1. "
         "The header has 5 fields but each row has 4 (a name may hold a comma), so the columns "
         "are titled by their place in the row. The header as written: LogID,ET,AFR, bank 1,"
         "RPM,\nrow 0.00,14.50,816.00,\n",
         2, 3},
        {"a lone row of fewer fields than its header, and a narrow row of another width",
         "LogID,ET,A,B,C,\r\n1, 0.00, 1.00, \r\nLogID,ET,A,B,C,\r\n1, 0.00, 1.00, 2.00, \r\n"
         "2, 0.01, 1.00, \r\n3, 0.02, 1.00, \r\n",
         "run 1 [LogID|ET|column 3|] The header has 5 fields but each row has 3 (a name may hold "
         "a comma), so the columns are titled by their place in the row. The header as written: "
         "LogID,ET,A,B,C,\nrow 0.00,1.00,\nrun 2 [LogID|ET|column 3|] The header has 5 fields "
         "but each row has 3 (a name may hold a comma), so the columns are titled by their place "
         "in the row. The header as written: LogID,ET,A,B,C,\nrow 0.01,1.00,\nrow 0.02,1.00,\n",
         1, 4},
        {"an empty name and names with any bytes",
         "LogID,ET,,<b>&\xe9,\r\n1, 0.00, 1.00, 2.00, \r\n",
         "run 1 [LogID|ET||<b>&\xe9|]\nrow 0.00,1.00,2.00,\n", 0, 0},
    };
    return cases;
}

TEST(LogReader, ReadsEachKindOfLine) {
    for (const Case &c : Cases()) {
        SCOPED_TRACE(c.what);
        Read read;
        ReadInPieces(c.log, c.log.size() + 1, &read);
        EXPECT_EQ(c.events, read.events);
        EXPECT_EQ(c.skipped, read.reader.skippedLines);
        EXPECT_EQ(c.firstSkipped, read.reader.firstSkippedLine);
    }
}

// Lines cut by the pieces a file is read in, down to single bytes.
TEST(LogReader, ReadsTheSameInAnyPieces) {
    for (const Case &c : Cases()) {
        SCOPED_TRACE(c.what);
        Read whole;
        ReadInPieces(c.log, c.log.size() + 1, &whole);
        for (size_t piece : {1, 2, 7, 4096}) {
            Read pieces;
            ReadInPieces(c.log, piece, &pieces);
            EXPECT_EQ(whole.events, pieces.events) << "pieces of " << piece;
            EXPECT_EQ(whole.reader.skippedLines, pieces.reader.skippedLines);
            EXPECT_EQ(whole.reader.lines, pieces.reader.lines);
        }
    }
}

TEST(LogReader, SummarisesEachColumnAndCountsPerRun) {
    Read read;
    ReadInPieces(std::string(kHeader) + "1, 0.00, 4.00, nan, \r\n2, 0.50, -2.00, inf, \r\n" +
                     "3, 1.25, 1.00, -nan, \r\nbroken\r\nLogID,ET,X,\r\n",
                 4096, &read);
    ASSERT_EQ(2u, read.reader.runs.size());
    const LogRun &run = read.reader.runs[0];
    EXPECT_EQ(3u, run.rows);
    EXPECT_EQ(1.25, run.lastEt);
    EXPECT_EQ(1u, run.skippedLines);
    EXPECT_EQ(5u, run.firstSkippedLine);
    EXPECT_EQ("LogID,ET,Coolant,Speed,", run.header);
    const ColumnSummary &coolant = run.columns[0];
    EXPECT_EQ(-2.0, coolant.minimum);
    EXPECT_EQ(4.0, coolant.maximum);
    EXPECT_EQ(3.0, coolant.sum);
    EXPECT_EQ(3u, coolant.values);
    EXPECT_EQ(0u, coolant.gaps);
    EXPECT_EQ(1.0, coolant.last);
    const ColumnSummary &speed = run.columns[1];
    EXPECT_EQ(0u, speed.values);
    EXPECT_EQ(3u, speed.gaps);
    EXPECT_TRUE(isnan(speed.last));
    EXPECT_EQ(0u, read.reader.runs[1].rows);
    EXPECT_EQ(6u, read.reader.runs[1].headerLine);
}

// A damaged line's skip goes to the run before the header on it; a run that
// ET going back starts keeps its header's line.
TEST(LogReader, NumbersTheRunsOfADamagedLog) {
    Read read;
    ReadInPieces(std::string(kHeader) + "1, 0.00, 1.00, 2.00, \r\n" +
                     std::string("2, 0.01, 8\0\0LogID,ET,A,\r\n", 25) +
                     "1, 5.00, 5.00, \r\n2, 1.00, 5.00, \r\nx\r\n",
                 4096, &read);
    ASSERT_EQ(3u, read.reader.runs.size());
    EXPECT_EQ(1u, read.reader.runs[0].skippedLines);
    EXPECT_EQ(3u, read.reader.runs[0].firstSkippedLine);
    EXPECT_EQ(3u, read.reader.runs[1].headerLine);
    EXPECT_EQ("LogID,ET,A,", read.reader.runs[1].header);
    EXPECT_EQ(0u, read.reader.runs[1].skippedLines);
    EXPECT_EQ(1u, read.reader.runs[1].rows);
    EXPECT_EQ(3u, read.reader.runs[2].headerLine);
    EXPECT_TRUE(read.reader.runs[2].continued);
    EXPECT_EQ(1u, read.reader.runs[2].rows);
    EXPECT_EQ(1u, read.reader.runs[2].skippedLines);
    EXPECT_EQ(6u, read.reader.lines);
}

TEST(LogReader, TellsJsonNumbers) {
    for (const char *yes : {"0", "-0.00", "812.25", "1e5", "1.5E-3", "-12"}) {
        EXPECT_TRUE(IsJsonNumber(yes, strlen(yes))) << yes;
    }
    for (const char *no : {"", "-", "+1", ".5", "5.", "01", "1e", "0x10", "inf", "1,0"}) {
        EXPECT_FALSE(IsJsonNumber(no, strlen(no))) << no;
    }
}

// The page of log titled logName, in memory; WriteReportPage's result.
int PageOf(std::string log, const char *logName, std::string *page, ReportTotals *totals) {
    FILE *in = fmemopen(&log[0], log.size(), "rb");
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    int result = WriteReportPage(in, out, logName, totals);
    fclose(in);
    fclose(out);
    page->assign(text, size);
    free(text);
    return result;
}

// A run without rows, skipped lines, and the run's figures, as the page says them.
TEST(ReportPage, SaysWhatEachRunHolds) {
    ReportTotals totals;
    std::string page;
    EXPECT_EQ(0, PageOf(std::string(kHeader) + "1, 0.00, 85.00, nan, \r\n" +
                            "2, 2.00, 87.00, 2.00, \r\nbroken\r\nLogID,ET,A,\r\n",
                        "log.csv", &page, &totals));
    EXPECT_NE(std::string::npos,
              page.find("<p class=\"rows\">2 rows, duration 2.00 s, 1.0 rows per second</p>"));
    EXPECT_NE(std::string::npos, page.find("<tr><td>Coolant</td><td>85.00</td><td>87.00</td>"
                                           "<td>86.00</td><td>87.00</td><td>0</td></tr>"));
    EXPECT_NE(std::string::npos, page.find("<tr><td>Speed</td><td>2.00</td><td>2.00</td>"
                                           "<td>2.00</td><td>2.00</td><td>1</td></tr>"));
    EXPECT_NE(std::string::npos,
              page.find("1 line skipped (not a row of its header), the first at line 4."));
    EXPECT_NE(std::string::npos,
              page.find("<h2>Run 2</h2>\n<p>Header, line 5:</p>\n<code class=\"header\">"
                        "LogID,ET,A,</code>\n<p class=\"rows\">no rows</p>"));
    EXPECT_NE(std::string::npos,
              page.find("<p class=\"summary\">2 runs, 2 rows, 1 to 2 columns; 1 line skipped, "
                        "the first at line 4</p>"));
    // Row 1 holds "nan", so it goes as its text and values (its numbers all
    // 0); row 2 as the changes from 0 of 2, 200, 8700 and 200 hundredths.
    EXPECT_NE(std::string::npos,
              page.find("<script type=\"text/plain\" class=\"kestrune-piece\" data-run=\"1\" "
                        "data-first=\"0\" data-rows=\"2\">AAAAAAWRA/mHAZED</script>\n"
                        "<script type=\"application/json\" class=\"kestrune-texts\" "
                        "data-run=\"1\">[[0,\"1, 0.00, 85.00, nan, \",[0,85,null]]]</script>"));
    EXPECT_EQ(std::string::npos, page.find("data-run=\"2\""));
    EXPECT_NE(std::string::npos, page.find("{\"number\":2,\"rows\":0,\"names\":[\"A\"],"
                                           "\"titles\":[\"A\"],\"header\":\"LogID,ET,A,\","
                                           "\"lineEnd\":\"\\r\\n\"}"));
}

// The columns of runs are never added: the one count, or the fewest to the most.
TEST(ReportPage, SummarisesTheColumnsOfAllRuns) {
    struct Summary {
        std::string log;
        const char *text;
    };
    const std::string run4 = "LogID,ET,A,B,C,D,\r\n1, 0.00, 1.00, 2.00, 3.00, 4.00, \r\n";
    const std::vector<Summary> summaries = {
        {run4 + run4 + run4, "3 runs, 3 rows, 4 columns"},
        {"LogID,ET,A,\r\n1, 0.00, 1.00, \r\n", "1 run, 1 row, 1 column"},
        {"LogID,ET,A,\r\n" + run4 + "LogID,ET,A,B,C,D,E,F,\r\n", "3 runs, 1 row, 1 to 6 columns"},
    };
    for (const Summary &summary : summaries) {
        ReportTotals totals;
        std::string page;
        ASSERT_EQ(0, PageOf(summary.log, "log.csv", &page, &totals));
        char text[256];
        FormatReportSummary(&totals, text, sizeof text);
        EXPECT_STREQ(summary.text, text);
    }
}

// The page from a log with hostile names: every name as escaped text, no
// element of its own, and the page ASCII throughout.
TEST(ReportPage, ShowsNamesAsTextOnly) {
    std::string log = "LogID,ET,<img src=x onerror=alert(1)>,</script><script>alert(1)</script>,"
                      ",caf\xe9\x01,\r\n1, 0.00, 1.00, 2.00, 3.00, 4.00, \r\n";
    std::string page;
    ReportTotals totals;
    ASSERT_EQ(0, PageOf(log, "<log>.csv", &page, &totals));

    EXPECT_EQ(std::string::npos, page.find("<img"));
    EXPECT_EQ(std::string::npos, page.find("<log>"));
    EXPECT_NE(std::string::npos, page.find("<td>&lt;img src=x onerror=alert(1)&gt;</td>"));
    EXPECT_NE(std::string::npos, page.find("<td>&lt;/script&gt;&lt;script&gt;alert(1)&lt;/"
                                           "script&gt;</td>"));
    EXPECT_NE(std::string::npos, page.find("<td>column 5</td>"));
    EXPECT_NE(std::string::npos, page.find("<td>caf&#233;&#xFFFD;</td>"));
    EXPECT_NE(std::string::npos,
              page.find("[\"\\u003cimg src=x onerror=alert(1)\\u003e\",\"\\u003c/script"
                        "\\u003e\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\","
                        "\"column 5\",\"caf\\u00e9\\ufffd\"]"));
    // The names as logged, every byte kept.
    EXPECT_NE(std::string::npos,
              page.find("\"names\":[\"\\u003cimg src=x onerror=alert(1)\\u003e\",\"\\u003c/script"
                        "\\u003e\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\","
                        "\"\",\"caf\\u00e9\\u0001\"]"));
    // The run's rows (one piece), the run list, the chart library and the
    // page's script.
    size_t scripts = 0;
    for (size_t at = page.find("<script"); at != std::string::npos;
         at = page.find("<script", at + 1)) {
        scripts++;
    }
    EXPECT_EQ(4u, scripts);
    for (unsigned char c : page) {
        ASSERT_LT(c, 0x80);
    }
    EXPECT_EQ(1u, totals.runs);
    EXPECT_EQ(1u, totals.rows);
    EXPECT_EQ(4u, totals.fewestColumns);
    EXPECT_EQ(4u, totals.mostColumns);
}

} // namespace
