// The scenario file's lines, parsed without the library.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>

#include "scenario.h"

namespace {

Scenario Parse(const std::string &text) {
    // The target is static, so it still holds the previous call's result when the next text is
    // parsed. ParseScenario therefore has to reset it: parsing an empty text must give plain
    // defaults whatever ran before. Callers get a copy, which later calls leave alone. The size is
    // passed on its own, so text with zero bytes inside goes in whole.
    static Scenario scenario;
    ParseScenario(text.data(), text.size(), "vecu.txt", &scenario);
    return scenario;
}

// Each text is parsed alone and must give no warning before its own check runs. The checks read
// just the fields their keyword sets, plus a few neighbours that must stay untouched.
TEST(ScenarioFile, EachKeywordSetsItsFeature) {
    struct Case {
        // May hold more than one line, as in "echo on\necho off", where the second line has to
        // undo the first.
        const char *line;
        std::function<void(const Scenario &)> check;
    };
    const Case cases[] = {
        {"mem 1a0 1 const 90",
         [](const Scenario &s) {
             // ASSERT leaves the lambda when the count is wrong, so memory[0] is not judged when
             // nothing was stored there.
             ASSERT_EQ(s.memoryCount, 1);
             // Addresses are hexadecimal with or without 0x: "1a0" here and "0x0001A2" in the next
             // case both work. Plain values are decimal, so the 90 below is ninety and not 0x90.
             EXPECT_EQ(s.memory[0].address, 0x1A0u);
             EXPECT_EQ(s.memory[0].width, 1);
             EXPECT_EQ(s.memory[0].shape, kShapeConst);
             EXPECT_EQ(s.memory[0].low, 90u);
         }},
        {"mem 0x0001A2 2 ramp 4000 1000 2500",
         [](const Scenario &s) {
             ASSERT_EQ(s.memoryCount, 1);
             EXPECT_EQ(s.memory[0].address, 0x1A2u);
             EXPECT_EQ(s.memory[0].shape, kShapeRamp);
             // A ramp may run downwards, here from 4000 to 1000. A sine with its first value above
             // the second is refused, as "sine 9 2 100" among the bad lines shows.
             EXPECT_EQ(s.memory[0].low, 4000u);
             EXPECT_EQ(s.memory[0].high, 1000u);
             EXPECT_EQ(s.memory[0].periodMs, 2500u);
         }},
        {"mem FFFFFF 4 sine 0 0xFFFFFFFF 100",
         [](const Scenario &s) {
             ASSERT_EQ(s.memoryCount, 1);
             // The highest address 24 bits can hold; 1000000, one higher, is among the bad lines.
             // The same case takes a 4-byte value to the top of its range, 0xFFFFFFFF.
             EXPECT_EQ(s.memory[0].address, 0xFFFFFFu);
             EXPECT_EQ(s.memory[0].shape, kShapeSine);
             EXPECT_EQ(s.memory[0].high, 0xFFFFFFFFu);
         }},
        {"mem 10 1 triangle 5 250 8000",
         [](const Scenario &s) {
             ASSERT_EQ(s.memoryCount, 1);
             EXPECT_EQ(s.memory[0].shape, kShapeTriangle);
             EXPECT_EQ(s.memory[0].periodMs, 8000u);
         }},
        {"demo", [](const Scenario &s) { EXPECT_EQ(s.memoryCount, 4); }},
        {"latency 25", [](const Scenario &s) { EXPECT_EQ(s.latencyMs, 25u); }},
        {"early", [](const Scenario &s) { EXPECT_TRUE(s.returnEarly); }},
        {"early on", [](const Scenario &s) { EXPECT_TRUE(s.returnEarly); }},
        {"echo", [](const Scenario &s) { EXPECT_TRUE(s.transmitEcho); }},
        {"echo on", [](const Scenario &s) { EXPECT_TRUE(s.transmitEcho); }},
        {"echo on\necho off", [](const Scenario &s) { EXPECT_FALSE(s.transmitEcho); }},
        {"absent 3", [](const Scenario &s) { EXPECT_EQ(s.absentOpens, 3u); }},
        {"absent always", [](const Scenario &s) { EXPECT_EQ(s.absentOpens, kAlways); }},
        {"connectfail 2",
         [](const Scenario &s) {
             EXPECT_EQ(s.connectFailures, 2u);
             // The line names no status, so the default 0x07 applies. The next case gives one and
             // replaces it.
             EXPECT_EQ(s.connectStatus, 0x07);
         }},
        {"connectfail 1 0x08",
         [](const Scenario &s) {
             EXPECT_EQ(s.connectFailures, 1u);
             EXPECT_EQ(s.connectStatus, 0x08);
         }},
        {"filterfail always 1A",
         [](const Scenario &s) {
             EXPECT_EQ(s.filterFailures, kAlways);
             // A status is read as hexadecimal even without 0x, so "1A" is 26, while the count
             // before it is decimal or the word "always".
             EXPECT_EQ(s.filterStatus, 0x1A);
         }},
        {"noreply 1a0",
         [](const Scenario &s) {
             ASSERT_EQ(s.quirkCount, 1);
             EXPECT_EQ(s.quirks[0].address, 0x1A0u);
             EXPECT_TRUE(s.quirks[0].noReply);
             // -1 marks an override that was not given. A noreply line must leave both of these
             // unset, and a bare "negative 1a0" fills in 0x31 by itself.
             EXPECT_EQ(s.quirks[0].negativeCode, -1);
             EXPECT_EQ(s.quirks[0].lengthByte, -1);
         }},
        {"negative 1a0", [](const Scenario &s) { EXPECT_EQ(s.quirks[0].negativeCode, 0x31); }},
        {"negative 1a0 22", [](const Scenario &s) { EXPECT_EQ(s.quirks[0].negativeCode, 0x22); }},
        {"length 1a0 5", [](const Scenario &s) { EXPECT_EQ(s.quirks[0].lengthByte, 5); }},
        {"late 1a0 300",
         [](const Scenario &s) {
             EXPECT_EQ(s.quirks[0].lateMs, 300u);
             // Without a third word neither start point is chosen. "read" and "write" each set
             // their own flag, and the "write" case also checks that the "read" flag stays clear.
             EXPECT_FALSE(s.quirks[0].lateFromRead);
         }},
        {"late 1a0 150 read",
         [](const Scenario &s) {
             EXPECT_EQ(s.quirks[0].lateMs, 150u);
             EXPECT_TRUE(s.quirks[0].lateFromRead);
         }},
        {"late 1a0 2 write",
         [](const Scenario &s) {
             EXPECT_EQ(s.quirks[0].lateMs, 2u);
             EXPECT_TRUE(s.quirks[0].lateFromWrite);
             EXPECT_FALSE(s.quirks[0].lateFromRead);
         }},
        {"jitter 1a0 400", [](const Scenario &s) { EXPECT_EQ(s.quirks[0].jitterMs, 400u); }},
        {"pending 1a0 1500", [](const Scenario &s) { EXPECT_EQ(s.quirks[0].pendingMs, 1500u); }},
        {"writeoutage 1000 1500 08",
         [](const Scenario &s) {
             EXPECT_EQ(s.writeOutageFromMs, 1000u);
             EXPECT_EQ(s.writeOutageForMs, 1500u);
             EXPECT_EQ(s.writeOutageStatus, 0x08);
         }},
        {"writeoutage 0 10", [](const Scenario &s) { EXPECT_EQ(s.writeOutageStatus, 0x07); }},
        {"double 1a0", [](const Scenario &s) { EXPECT_TRUE(s.quirks[0].twice); }},
        {"broadcast 201 20 11 22 33",
         [](const Scenario &s) {
             ASSERT_EQ(s.broadcastCount, 1);
             EXPECT_EQ(s.broadcasts[0].id, 0x201u);
             EXPECT_EQ(s.broadcasts[0].periodMs, 20u);
             // Data bytes are hexadecimal, so "11" is 0x11, and the places after the last given
             // byte are filled with zeros up to eight. Comparing all eight catches leftovers from
             // an earlier parse.
             const uint8_t expected[8] = {0x11, 0x22, 0x33, 0, 0, 0, 0, 0};
             EXPECT_EQ(memcmp(s.broadcasts[0].data, expected, 8), 0);
         }},
        {"pull 0",
         [](const Scenario &s) {
             // Zero is a real count here, so the separate flag is what tells "pull 0" from a
             // scenario with no pull line.
             EXPECT_TRUE(s.pullsCable);
             EXPECT_EQ(s.pullAfterWrites, 0u);
         }},
        {"badcount read more", [](const Scenario &s) { EXPECT_EQ(s.readCount, kCountOneMore); }},
        {"badcount write max", [](const Scenario &s) { EXPECT_EQ(s.writeCount, kCountMax); }},
        {"nofilter", [](const Scenario &s) { EXPECT_TRUE(s.ignoresFilters); }},
        {"nofilter on\nnofilter off", [](const Scenario &s) { EXPECT_FALSE(s.ignoresFilters); }},
        {"readfail 50",
         [](const Scenario &s) {
             EXPECT_EQ(s.readFailEvery, 50u);
             EXPECT_EQ(s.readFailStatus, 0x07);
             EXPECT_FALSE(s.readFailRecords);
         }},
        {"readfail 3 08 records",
         [](const Scenario &s) {
             // The status is optional even when "records" follows: "readfail 7 records" below goes
             // straight from the count to the word.
             EXPECT_EQ(s.readFailEvery, 3u);
             EXPECT_EQ(s.readFailStatus, 0x08);
             EXPECT_TRUE(s.readFailRecords);
         }},
        {"readfail 7 records", [](const Scenario &s) { EXPECT_TRUE(s.readFailRecords); }},
        {"overflow 9", [](const Scenario &s) { EXPECT_EQ(s.overflowEvery, 9u); }},
        {"readoutage 1000 1500 08",
         [](const Scenario &s) {
             EXPECT_EQ(s.outageFromMs, 1000u);
             EXPECT_EQ(s.outageForMs, 1500u);
             EXPECT_EQ(s.outageStatus, 0x08);
         }},
        {"readoutage 0 10", [](const Scenario &s) { EXPECT_EQ(s.outageStatus, 0x07); }},
        {"silent 500 2500",
         [](const Scenario &s) {
             EXPECT_EQ(s.silentFromMs, 500u);
             EXPECT_EQ(s.silentForMs, 2500u);
         }},
        {"drop 10", [](const Scenario &s) { EXPECT_EQ(s.dropEvery, 10u); }},
        {"trace logs/vecu trace.txt  # comment",
         [](const Scenario &s) { EXPECT_STREQ(s.tracePath, "logs/vecu trace.txt"); }},
    };
    // The last case shows how a path is cut: the blank inside "logs/vecu trace.txt" stays, while
    // the two blanks before # and the comment go.
    for (const Case &c : cases) {
        // Adds the scenario text to any failure inside the lambda, whose own line number would not
        // tell which input was being parsed.
        SCOPED_TRACE(c.line);
        Scenario s = Parse(c.line);
        EXPECT_EQ(s.warningCount, 0) << s.warnings[0];
        c.check(s);
    }
}

TEST(ScenarioFile, StartsFromConformingDefaultsUnlikeTheBuiltInScenario) {
    Scenario file = Parse("");
    // Even an empty text counts as a file, and the absence of warnings or entries does not turn it
    // into the built-in scenario.
    EXPECT_TRUE(file.fromFile);
    EXPECT_FALSE(file.returnEarly);
    EXPECT_EQ(file.latencyMs, 1u);
    EXPECT_EQ(file.memoryCount, 0);
    EXPECT_EQ(file.broadcastCount, 0);
    EXPECT_FALSE(file.pullsCable);
    // One sum covers three counters that must each start at zero.
    EXPECT_EQ(file.absentOpens + file.connectFailures + file.filterFailures, 0u);
    EXPECT_EQ(file.readCount, kCountTrue);
    EXPECT_STREQ(file.tracePath, "");

    static Scenario builtIn;
    SetBuiltInScenario(&builtIn);
    EXPECT_FALSE(builtIn.fromFile);
    EXPECT_TRUE(builtIn.returnEarly);
    // The same number of entries as the "demo" keyword gives. A file starts with none and has to
    // ask for them.
    EXPECT_EQ(builtIn.memoryCount, 4);
    EXPECT_EQ(builtIn.broadcastCount, 0);
    EXPECT_EQ(builtIn.warningCount, 0);
}

TEST(ScenarioFile, LayoutCommentsAndLineEndsDoNotMatter) {
    // Mixes CRLF and LF ends, an empty line, leading blanks and tabs, a comment right after a
    // value, and a last line with no line end. That last line is the second mem entry, so the
    // checks on memory[1] show it is not lost.
    Scenario s = Parse("# a comment\r\n\r\n\t mem 100 1 const 7\t# trailing\r\n"
                       "latency 3\nmem 101 1 const 8");
    EXPECT_EQ(s.warningCount, 0) << s.warnings[0];
    ASSERT_EQ(s.memoryCount, 2);
    EXPECT_EQ(s.memory[1].address, 0x101u);
    EXPECT_EQ(s.memory[1].low, 8u);
    EXPECT_EQ(s.latencyMs, 3u);
}

TEST(ScenarioFile, QuirksOfOneAddressCombineAndLaterValuesWin) {
    // Address 100 appears twice but takes one slot, so two quirks remain from three quirk lines.
    // The second line adds its flag without clearing the 50 ms set by the first. For latency, 9
    // replaces 4.
    Scenario s = Parse("late 100 50\ndouble 100\nlatency 4\nlatency 9\nnegative 200");
    ASSERT_EQ(s.quirkCount, 2);
    EXPECT_EQ(s.quirks[0].lateMs, 50u);
    EXPECT_TRUE(s.quirks[0].twice);
    EXPECT_EQ(s.latencyMs, 9u);
    // Must hold before the next line follows the pointer. An address without a quirk gives null,
    // as the last check shows.
    ASSERT_NE(FindAddressQuirk(&s, 0x200), nullptr);
    EXPECT_EQ(FindAddressQuirk(&s, 0x200)->negativeCode, 0x31);
    EXPECT_EQ(FindAddressQuirk(&s, 0x300), nullptr);
}

TEST(ScenarioFile, BadLinesAreSkippedWithAWarningNamingTheLine) {
    // Many entries sit just past an edge: 256 for one byte, nine data bytes where eight fit, a
    // status of 0 or 0x100, a period of 0. Others have a word too many or too few. The 23-digit
    // number must be refused and not wrap round to a small value that would pass.
    const char *const lines[] = {
        "frobnicate 1",
        "mem 1000000 1 const 1", // address beyond 24 bits
        "mem 100 3 const 1",
        "mem 100 1 const 256", // too big for one byte
        "mem 100 2 const -1",
        "mem 100 1 wobble 1 2 3",
        "mem 100 1 ramp 1 2", // duration missing
        "mem 100 1 sine 9 2 100",
        "mem 100 1 triangle 1 2 0",
        "mem 100 1 const 1 2",
        "mem xyz 1 const 1",
        "latency 60001",
        "latency 1.5",
        "early maybe",
        "echo loud",
        "echo on off",
        "absent -1",
        "absent",
        "connectfail 1 0",
        "connectfail 1 0x100",
        "filterfail never",
        "negative 100 1FF",
        "length 100 256",
        "late 100 soon",
        "late 100 150 soon",
        "pending 100 0",
        "jitter 100",
        "writeoutage 100 0",
        "broadcast 20000000 10",
        "broadcast 201 0",
        "broadcast 201 10 1 2 3 4 5 6 7 8 9",
        "broadcast 201 10 GG",
        "pull",
        "badcount both more",
        "badcount read less",
        "noreply",
        "demo now",
        "nofilter maybe",
        "readfail 0",
        "readfail 5 0",
        "readfail 5 07 all",
        "overflow",
        "readoutage 100",
        "readoutage 100 0",
        "silent soon 100",
        "drop 0",
        "mem 100 1 const 99999999999999999999999",
        "trace",
    };
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        // The bad line goes second, so the warning has to count lines correctly, and the good line
        // before it has to survive.
        Scenario s = Parse(std::string("latency 5\n") + line + "\n");
        ASSERT_EQ(s.warningCount, 1);
        // 21 is the length of the prefix up to and including the blank after "ignored:". The
        // reason behind it differs from line to line and is not compared.
        EXPECT_EQ(strncmp(s.warnings[0], "vecu.txt:2: ignored: ", 21), 0) << s.warnings[0];
        // Holds for the bad latency lines too: a refused 60001 leaves the earlier 5 in place. The
        // checks that follow make sure no part of a refused line was applied before the error was
        // found.
        EXPECT_EQ(s.latencyMs, 5u);
        EXPECT_EQ(s.memoryCount, 0);
        EXPECT_EQ(s.broadcastCount, 0);
        EXPECT_EQ(s.quirkCount, 0);
        EXPECT_EQ(s.absentOpens + s.connectFailures + s.filterFailures, 0u);
        EXPECT_FALSE(s.pullsCable);
        EXPECT_EQ(s.readCount, kCountTrue);
        EXPECT_EQ(s.writeCount, kCountTrue);
        EXPECT_EQ(s.readFailEvery + s.overflowEvery + s.outageForMs + s.silentForMs + s.dropEvery,
                  0u);
        EXPECT_FALSE(s.ignoresFilters);
    }
}

TEST(ScenarioFile, LimitsAreKeptAndEveryWarningCounted) {
    std::string text;
    for (int i = 0; i < kMaxMemoryEntries + 3; ++i) {
        // The decimal digits are read back as hexadecimal, so i = 5 writes "10" and means 0x10.
        // The addresses still differ from each other, so the three surplus lines fail for lack of
        // room and not as repeats.
        text += "mem " + std::to_string(i * 2) + " 1 const 1\n";
    }
    text += std::string(300, 'x') + "\n";
    for (int i = 0; i < 20; ++i) {
        text += "nonsense\n";
    }
    Scenario s = Parse(text);
    EXPECT_EQ(s.memoryCount, kMaxMemoryEntries);
    // Three mem lines over the limit, one overlong line and twenty unknown keywords make 24.
    EXPECT_EQ(s.warningCount, 3 + 1 + 20);
    // Warnings keep the order of the lines: 0 to 2 are the surplus mem lines, so 3 is the line of
    // 300 characters.
    EXPECT_NE(strstr(s.warnings[3], "longer than 255"), nullptr) << s.warnings[3];
}

TEST(ScenarioFile, ArbitraryBytesNeverBreakTheParser) {
    // A fixed seed gives the same texts on each run, so a failure can be repeated. The first
    // length is 12345 % 400 = 345.
    uint32_t state = 12345;
    const char alphabet[] = "mem demo latency 0x1Ff # \n\r\t\0 ramp sine 9 always trace \xFF";
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        int length = static_cast<int>(state % 400);
        for (int i = 0; i < length; ++i) {
            state = state * 1103515245u + 12345u;
            // About one byte in seven is arbitrary and the rest come from the alphabet, so pieces
            // of valid syntax mix with noise. sizeof - 1 leaves out the closing terminator but
            // keeps the zero byte written inside the alphabet.
            text += (state >> 16) % 7 == 0 ? static_cast<char>(state >> 24)
                                           : alphabet[(state >> 16) % (sizeof(alphabet) - 1)];
        }
        Scenario s = Parse(text);
        // The counts are bounds for loops over fixed arrays, so one past the limit would send a
        // reader out of the array. The path length must be below the capacity to leave room for
        // its terminator.
        ASSERT_LE(s.memoryCount, kMaxMemoryEntries);
        ASSERT_LE(s.quirkCount, kMaxAddressQuirks);
        ASSERT_LE(s.broadcastCount, kMaxBroadcasts);
        ASSERT_LT(strlen(s.tracePath), kTracePathCapacity);
    }
}

} // namespace
