// The trace file, as the end-to-end tests of the logger read it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "vecu_harness.h"

namespace {

// Splits "t=12 rest" into 12 and rest; -1 when the line has no time field.
long TimeField(const std::string &line, std::string *rest) {
    // compare cuts the range to what the line has, so an empty or one-character line simply does
    // not match.
    if (line.compare(0, 2, "t=") != 0) {
        *rest = line;
        return -1;
    }
    // The first non-digit after "t=" must be the blank itself. In "t=12 rest" both searches give
    // 4; in "t=1x2 rest" they give 3 and 5, so the line is refused. A blank at 2 means there are
    // no digits.
    size_t blank = line.find(' ');
    if (blank == std::string::npos || blank == 2 ||
        line.find_first_not_of("0123456789", 2) != blank) {
        *rest = line;
        return -1;
    }
    *rest = line.substr(blank + 1);
    // strtol stops at the blank, so the rest of the line needs no cutting off first.
    return strtol(line.c_str() + 2, nullptr, 10);
}

// The lines without their time fields; every call line must have one, in
// non-decreasing order within its run (each run's clock starts again at 0).
std::vector<std::string> Untimed(const std::vector<std::string> &lines) {
    std::vector<std::string> result;
    long last = 0;
    for (const std::string &line : lines) {
        std::string rest;
        long t = TimeField(line, &rest);
        // Compared on the raw line, since a header has no time field. Other # lines, such as
        // warnings, pass through without a time check.
        if (line.compare(0, 10, "# vecu run") == 0) {
            last = 0;
        } else if (line[0] != '#') {
            // Covers both rules at once: a missing time gives -1, which is below last even at its
            // start of 0. EXPECT is used because ASSERT cannot stand in a function that returns a
            // value.
            EXPECT_GE(t, last) << line;
            last = t;
        }
        result.push_back(rest);
    }
    return result;
}

TEST_F(VecuTest, TraceHasOneFlushedLinePerCall) {
    // The unknown keyword is on the third line, which is why the warning in the trace says
    // vecu.txt:3.
    NewRun("mem 100 1 const 0x5A\ntrace vecu-trace.txt\nfrobnicate\n");
    PASSTHRU_MSG msg;
    unsigned long count = 1;
    // 80 characters is the buffer size the PassThru interface asks for in GetLastError.
    char text[80];
    ASSERT_EQ(api->Open(nullptr, &device), STATUS_NOERROR);
    // A refused call is traced as well, without a channel. It uses up no number: the next Connect
    // gets ch=2, right after dev=1.
    ASSERT_EQ(api->Connect(device, CAN, 0, 250000, &channel), ERR_INVALID_BAUDRATE);
    ASSERT_EQ(api->Connect(device, CAN, 0, 500000, &channel), STATUS_NOERROR);
    ASSERT_EQ(PassOnly(0x7E8), STATUS_NOERROR);
    ASSERT_EQ(Request(0x100, 1), STATUS_NOERROR);
    EXPECT_EQ(Read(&msg, &count, 500), STATUS_NOERROR);
    // The count is both the number wanted and the number received, so it is set anew before each
    // read.
    count = 1;
    EXPECT_EQ(Read(&msg, &count, 0), ERR_BUFFER_EMPTY);
    EXPECT_EQ(api->Ioctl(channel, CLEAR_RX_BUFFER, nullptr, nullptr), STATUS_NOERROR);
    // The Ioctl just before succeeded, yet the text is still that of the empty read: success does
    // not clear the last error.
    EXPECT_EQ(api->GetLastError(text), STATUS_NOERROR);
    EXPECT_EQ(api->Disconnect(channel), STATUS_NOERROR);
    // Written as they happen, before the device is closed.
    EXPECT_EQ(Untimed(FileLines("vecu-trace.txt")).back(),
              "PassThruDisconnect ch=2 -> status=0x00");
    EXPECT_EQ(api->Close(device), STATUS_NOERROR);

    // The request carries the address 0x100 as 00 01 00, followed by the size 01. The reply ends
    // its used bytes with 5A, the value from the scenario.
    const std::vector<std::string> expected = {
        "# vecu run: scenario vecu.txt",
        "# vecu.txt:3: ignored: unknown keyword 'frobnicate'",
        "PassThruOpen name=null -> dev=1 status=0x00",
        "PassThruConnect dev=1 proto=5 flags=0x0 baud=250000 -> status=0x19",
        "PassThruConnect dev=1 proto=5 flags=0x0 baud=500000 -> ch=2 status=0x00",
        "PassThruStartMsgFilter ch=2 type=1 mask=[proto=5 flags=0x0 size=4 data=00 00 07 FF] "
        "pattern=[proto=5 flags=0x0 size=4 data=00 00 07 E8] fc=null -> id=1 status=0x00",
        "PassThruWriteMsgs ch=2 num=1 timeout=100 [proto=5 flags=0x0 size=12 data=00 00 07 E0 05 "
        "23 00 01 00 01 00 00] -> num=1 status=0x00",
        "PassThruReadMsgs ch=2 num=1 timeout=500 -> num=1 [proto=5 flags=0x0 size=12 data=00 00 "
        "07 E8 02 63 5A 00 00 00 00 00] status=0x00",
        "PassThruReadMsgs ch=2 num=1 timeout=0 -> num=0 status=0x10",
        "PassThruIoctl ch=2 ioctl=0x08 in=null out=null -> status=0x00",
        "PassThruGetLastError -> text=\"no message arrived in 0 ms\" status=0x00",
        "PassThruDisconnect ch=2 -> status=0x00",
        "PassThruClose dev=1 -> status=0x00",
    };
    EXPECT_EQ(Untimed(FileLines("vecu-trace.txt")), expected);
}

TEST_F(VecuTest, TraceShowsNullPointersOddRecordsAndWhatReadsHandBack) {
    NewRun("mem 100 1 const 0x5A\ndouble 100\nbadcount read more\ntrace t.txt\n");
    OpenChannel();
    ASSERT_EQ(PassOnly(0x7E8), STATUS_NOERROR);
    // Two records are enough although the read reports three: "double" brings two replies, and
    // "badcount read more" raises just the reported number. The trace likewise shows num=3 with
    // two records, so the count must not be used to index this array.
    PASSTHRU_MSG msgs[2];
    unsigned long count = 1;
    unsigned long id = 0;
    EXPECT_EQ(api->WriteMsgs(channel, nullptr, &count, 50), ERR_NULL_PARAMETER);
    EXPECT_EQ(api->ReadMsgs(channel, msgs, nullptr, 10), ERR_NULL_PARAMETER);
    // Nine data bytes and the four of the identifier make size 13. The trace prints the first
    // twelve and then "...".
    PASSTHRU_MSG odd = CanRecord(0x7E0, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    odd.TxFlags = 0x40;
    ASSERT_EQ(api->WriteMsgs(channel, &odd, &count, 50), ERR_INVALID_MSG);
    ASSERT_EQ(Request(0x100, 1), STATUS_NOERROR);
    count = 2;
    ASSERT_EQ(Read(msgs, &count, 500), STATUS_NOERROR);
    // The quotes inside the name check that the trace escapes them with a backslash.
    char name[] = "J2534 \"x\"";
    EXPECT_EQ(api->Open(name, &id), ERR_DEVICE_IN_USE);

    std::vector<std::string> lines = Untimed(FileLines("t.txt"));
    // Guards the end() - 6 below, which would leave the vector if there were fewer lines. Six
    // calls were made after the filter was set, and just those are compared.
    ASSERT_GE(lines.size(), 6u);
    const std::vector<std::string> expected = {
        "PassThruWriteMsgs ch=2 num=1 timeout=50 msgs=null -> status=0x04",
        "PassThruReadMsgs ch=2 num=null timeout=10 -> status=0x04",
        "PassThruWriteMsgs ch=2 num=1 timeout=50 [proto=5 flags=0x40 size=13 data=00 00 07 E0 01 "
        "02 03 04 05 06 07 08 ...] -> num=0 status=0x0A",
        "PassThruWriteMsgs ch=2 num=1 timeout=100 [proto=5 flags=0x0 size=12 data=00 00 07 E0 05 "
        "23 00 01 00 01 00 00] -> num=1 status=0x00",
        "PassThruReadMsgs ch=2 num=2 timeout=500 -> num=3 [proto=5 flags=0x0 size=12 data=00 00 07 "
        "E8 02 63 5A 00 00 00 00 00] [proto=5 flags=0x0 size=12 data=00 00 07 E8 02 63 5A 00 00 00 "
        "00 00] status=0x00",
        "PassThruOpen name=\"J2534 \\\"x\\\"\" -> status=0x0E",
    };
    EXPECT_EQ(std::vector<std::string>(lines.end() - 6, lines.end()), expected);
}

TEST_F(VecuTest, EachRunOfTheTraceBeginsWithAHeader) {
    NewRun("trace t.txt\n");
    unsigned long second = 0;
    ASSERT_EQ(api->Open(nullptr, &device), STATUS_NOERROR);
    ASSERT_EQ(api->Close(device), STATUS_NOERROR);
    // Rewrites the scenario in the same folder, where NewRun would move to a new one and leave
    // t.txt behind. The next Open reads the new text, and its lines follow those of the first run
    // in the same file.
    WriteScenario("trace t.txt\nabsent 1\n");
    EXPECT_EQ(api->Open(nullptr, &second), ERR_DEVICE_NOT_CONNECTED);
    const std::vector<std::string> expected = {
        "# vecu run: scenario vecu.txt",         "PassThruOpen name=null -> dev=1 status=0x00",
        "PassThruClose dev=1 -> status=0x00",    "# vecu run: scenario vecu.txt",
        "PassThruOpen name=null -> status=0x08",
    };
    EXPECT_EQ(Untimed(FileLines("t.txt")), expected);
}

} // namespace
