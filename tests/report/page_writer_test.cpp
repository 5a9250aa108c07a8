// The report page from a log: what it says of each run, the summary, and
// every text from the log escaped.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "page_writer.h"

namespace {

const char kHeader[] = "LogID,ET,Coolant,Speed,\r\n";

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
