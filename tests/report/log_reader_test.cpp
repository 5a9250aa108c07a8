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

namespace {

// Every event as text: "run N [names]" with the run's note, and "row JSON".
void Record(void *context, LogEvent event, const LogReader *reader) {
    // The context is the string whose address ReadInPieces gives to StartLogReader, so each event
    // is added to the events of its own Read.
    std::string *events = (std::string *)context;
    // Whatever is not a run's start is written as a row, so a further kind of event would need a
    // branch of its own here.
    if (event == kLogRunStarted) {
        // The reader has to add a run to runs before it tells of it, since the run is looked up
        // here as the last one.
        const LogRun &run = reader->runs.back();
        *events += "run " + std::to_string(run.number) + " [";
        // The bar follows each name instead of standing between names, so an empty name still
        // shows: LogID, ET and an empty third name give "LogID|ET||".
        for (const std::string &name : run.names) {
            *events += name + "|";
        }
        *events += "]";
        // The note is set off by a space only when there is one, so the expected text of a run
        // without a note ends at its bracket.
        if (!run.note.empty()) {
            *events += " " + run.note;
        }
        *events += "\n";
    } else {
        *events += "row " + reader->rowJson + "\n";
    }
}

// The events and the reader that fills them are kept together because the reader works with the
// address of events from its start to its finish. A Read must therefore stay where it is, neither
// copied nor moved, while its log is being read.
struct Read {
    std::string events;
    LogReader reader;
};

// Takes one log through the reader's whole life: start, chunks in order, finish. The piece must be
// at least 1, or the loop would never move on.
void ReadInPieces(const std::string &text, size_t piece, Read *read) {
    StartLogReader(&read->reader, Record, &read->events);
    for (size_t at = 0; at < text.size(); at += piece) {
        // The last piece is only what is left: 10 bytes in pieces of 7 go as 7 and then 3. Pieces
        // take no account of line ends, so a row, a number or a CR LF pair may be split between
        // two calls.
        size_t size = text.size() - at < piece ? text.size() - at : piece;
        ReadLogChunk(&read->reader, text.data() + at, size);
    }
    // Only here does the reader learn that no more bytes follow, so a last line without its line
    // end is settled now: "1, 0.00, 85.00, 812.25, " becomes a row, while "2, 0.01, 85.0" is
    // counted as skipped. Results must not be checked before this call.
    FinishLogReader(&read->reader);
}

// Four fields, each closed by a comma, so a full row under it holds four numbers, and the row's
// JSON shows three of them because LogID is left out.
const char kHeader[] = "LogID,ET,Coolant,Speed,\r\n";

// One log and all that is expected of it. Both tests below go through the same cases, so a case
// added once is checked whole and in pieces.
struct Case {
    const char *what;
    // A string with its own length, as some logs hold NUL bytes. A literal with a NUL inside needs
    // its byte count given, or it would be cut at the first NUL: the garbage row counts 23, with
    // its CR LF.
    std::string log;
    const char *events; // what the reader hands over
    uint64_t skipped;
    // Lines count from 1, so 0 means that nothing was skipped.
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
        // One more than the log's size puts the whole log in a single chunk, and stays above zero
        // even for an empty log.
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
        // The reading in one chunk is the measure for the others; its events and skips are
        // themselves checked against the table in the test above.
        ReadInPieces(c.log, c.log.size() + 1, &whole);
        // Single bytes part every CR from its LF and every NUL from the next, 2 and 7 shift the
        // cuts along the lines, and 4096 leaves short logs whole but still cuts the line of
        // 100,000 characters.
        for (size_t piece : {1, 2, 7, 4096}) {
            Read pieces;
            ReadInPieces(c.log, piece, &pieces);
            EXPECT_EQ(whole.events, pieces.events) << "pieces of " << piece;
            EXPECT_EQ(whole.reader.skippedLines, pieces.reader.skippedLines);
            // The table has no expected line count, so it is compared only between the two
            // readings.
            EXPECT_EQ(whole.reader.lines, pieces.reader.lines);
        }
    }
}

TEST(LogReader, SummarisesEachColumnAndCountsPerRun) {
    Read read;
    // The lines are 1 the header, 2 to 4 the rows, 5 "broken" and 6 the second header, which is
    // where the line numbers below come from.
    ReadInPieces(std::string(kHeader) + "1, 0.00, 4.00, nan, \r\n2, 0.50, -2.00, inf, \r\n" +
                     "3, 1.25, 1.00, -nan, \r\nbroken\r\nLogID,ET,X,\r\n",
                 4096, &read);
    // Stops the test here if a run is missing, as the lines below index runs directly.
    ASSERT_EQ(2u, read.reader.runs.size());
    const LogRun &run = read.reader.runs[0];
    EXPECT_EQ(3u, run.rows);
    EXPECT_EQ(1.25, run.lastEt);
    EXPECT_EQ(1u, run.skippedLines);
    EXPECT_EQ(5u, run.firstSkippedLine);
    EXPECT_EQ("LogID,ET,Coolant,Speed,", run.header);
    // Column 0 is Coolant, not LogID: the summaries leave out LogID and ET, so their index is two
    // less than the field's place in the header.
    const ColumnSummary &coolant = run.columns[0];
    EXPECT_EQ(-2.0, coolant.minimum);
    EXPECT_EQ(4.0, coolant.maximum);
    // 4 - 2 + 1 = 3. These values and the ET of 1.25 are exact in binary, so plain equality is
    // enough.
    EXPECT_EQ(3.0, coolant.sum);
    EXPECT_EQ(3u, coolant.values);
    EXPECT_EQ(0u, coolant.gaps);
    EXPECT_EQ(1.0, coolant.last);
    const ColumnSummary &speed = run.columns[1];
    // nan, inf and -nan all count as gaps and none as a value, so the three rows are still
    // accounted for as 0 values and 3 gaps.
    EXPECT_EQ(0u, speed.values);
    EXPECT_EQ(3u, speed.gaps);
    // NaN is not equal to itself, so an equality check could not pass here.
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
    // A minus sign, trailing zeros and an exponent in either case, with or without a sign, are all
    // within JSON's syntax.
    for (const char *yes : {"0", "-0.00", "812.25", "1e5", "1.5E-3", "-12"}) {
        EXPECT_TRUE(IsJsonNumber(yes, strlen(yes))) << yes;
    }
    // Most of these would pass as numbers elsewhere, but JSON wants digits on both sides of the
    // point and after the "e", and allows no plus sign in front, no leading zero, no hexadecimal
    // and no infinity. "1,0" would read as two elements of an array.
    for (const char *no : {"", "-", "+1", ".5", "5.", "01", "1e", "0x10", "inf", "1,0"}) {
        EXPECT_FALSE(IsJsonNumber(no, strlen(no))) << no;
    }
}

} // namespace
