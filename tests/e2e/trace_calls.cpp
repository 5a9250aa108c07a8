/*
 * Turns expected exchanges with the virtual ECU into trace text and holds them against the trace a
 * run left behind. Expected calls start as records, are rendered to strings, and RunCalls strings
 * them together in the order setup, rows, close. On the other side, trace lines lose their time
 * prefix and become TraceCall entries. ExpectCalls then compares the two lists as plain strings,
 * position by position, so spacing, hex case and call order all count. WaitForCalls instead
 * follows the trace of a program still running.
 */
#include "trace_calls.h"

#include <stdio.h>
#include <stdlib.h>

#include "process_control.h"

namespace {

// Two upper-case digits per byte, separated by single spaces: {0x00, 0x00, 0x07, 0xE8} gives "00
// 00 07 E8". The mask keeps each value to two digits, so a space, the digits and the terminator
// fit the four-character buffer.
std::string HexBytes(const std::vector<unsigned> &bytes) {
    std::string text;
    char byte[4];
    for (size_t i = 0; i < bytes.size(); i++) {
        snprintf(byte, sizeof byte, "%s%02X", i == 0 ? "" : " ", bytes[i] & 0xFF);
        text += byte;
    }
    return text;
}

} // namespace

// The count runs from the start of the trace, not from the previous wait: after waiting for 11
// writes, a caller asks for 12 to see one more.
bool WaitForCalls(Program *program, const char *call, int count) {
    // Both live outside the lambda so that they survive between polls; each poll looks only at
    // lines added since the last one and no call is counted twice.
    size_t scanned = 0;
    int seen = 0;
    std::string name = call;
    return WaitUntil(
        program,
        [&] {
            TailNewLines(&program->trace);
            for (; scanned < program->trace.lines.size(); scanned++) {
                const std::string &line = program->trace.lines[scanned];
                size_t space = line.find(' ');
                if (line.compare(0, 2, "t=") == 0 && space != std::string::npos &&
                    CallName(line.substr(space + 1)) == name) {
                    seen++;
                }
            }
            return seen >= count;
        },
        kDeadlineMs);
}

void ExpectCalls(const std::vector<std::string> &expected, const std::vector<TraceCall> &calls) {
    size_t common = expected.size() < calls.size() ? expected.size() : calls.size();
    // Stops at the first difference, because one extra or missing call shifts everything after it
    // and would bury the cause in follow-up failures.
    for (size_t i = 0; i < common; i++) {
        if (expected[i] != calls[i].text) {
            ADD_FAILURE() << "trace call " << i + 1 << " (t=" << calls[i].t << ") differs\n"
                          << "expected: " << expected[i] << "\n"
                          << "  actual: " << calls[i].text;
            return;
        }
    }
    // Reached only when the shared part matches, so the longer list has an entry at index common,
    // and that entry is the first surplus call.
    if (expected.size() != calls.size()) {
        ADD_FAILURE() << "the trace holds " << calls.size() << " calls, expected "
                      << expected.size() << "; the first extra or missing one: "
                      << (calls.size() > common ? calls[common].text : expected[common]);
    }
}

void ExpectChannelClosedLast(const std::vector<TraceCall> &calls, const char *status) {
    // Must be fatal: with fewer than two calls, size() - 2 below would wrap round to a huge index.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(std::string("PassThruDisconnect ch=2 -> status=") + status,
              calls[calls.size() - 2].text);
    EXPECT_EQ(std::string("PassThruClose dev=1 -> status=") + status, calls.back().text);
}

std::vector<TraceCall> ReadTraceCalls(const char *path) {
    std::vector<TraceCall> calls;
    LineTail tail = {};
    CopyText(tail.path, path);
    TailNewLines(&tail);
    for (const std::string &line : tail.lines) {
        size_t space = line.find(' ');
        if (line.compare(0, 2, "t=") != 0 || space == std::string::npos) {
            continue; // run headers and ignored scenario lines
        }
        // "t=120 PassThruClose dev=1 -> status=0x00" becomes t 120 and the text from
        // "PassThruClose" on; atoi stops at the space.
        TraceCall call;
        call.t = atoi(line.c_str() + 2);
        call.text = line.substr(space + 1);
        calls.push_back(call);
    }
    return calls;
}

std::vector<std::string> CallTexts(const std::vector<TraceCall> &calls) {
    std::vector<std::string> texts;
    for (const TraceCall &call : calls) {
        texts.push_back(call.text);
    }
    return texts;
}

std::string CallName(const std::string &text) {
    // Without a space, find gives npos and the whole text is the name.
    return text.substr(0, text.find(' '));
}

int CountCalls(const std::vector<TraceCall> &calls, const char *name) {
    int count = 0;
    for (const TraceCall &call : calls) {
        count += CallName(call.text) == name ? 1 : 0;
    }
    return count;
}

std::string CallText(const ExpectedCall &call) {
    return call.name + " " + call.arguments + " -> " + call.results;
}

std::vector<std::string> CallTexts(const std::vector<ExpectedCall> &calls) {
    std::vector<std::string> texts;
    for (const ExpectedCall &call : calls) {
        texts.push_back(CallText(call));
    }
    return texts;
}

std::string MessageText(const std::vector<unsigned> &bytes) {
    return "[proto=5 flags=0x0 size=" + std::to_string(bytes.size()) + " data=" + HexBytes(bytes) +
           "]";
}

std::string StatusText(unsigned status) {
    char text[16];
    snprintf(text, sizeof text, "status=0x%02X", status);
    return text;
}

std::vector<ExpectedCall> ChannelSetup(bool filterFails) {
    // A failing filter changes only this call's results: the id goes and the status becomes 0x07.
    // The calls after it stay expected, so the run must carry on without the filter.
    ExpectedCall filter = {"PassThruStartMsgFilter",
                           "ch=2 type=1 mask=" + MessageText({0xFF, 0xFF, 0xFF, 0xFF}) +
                               " pattern=" + MessageText({0x00, 0x00, 0x07, 0xE8}) + " fc=null",
                           filterFails ? StatusText(0x07) : "id=1 " + StatusText(0x00)};
    return {
        {"PassThruOpen", "name=null", "dev=1 status=0x00"},
        {"PassThruConnect", "dev=1 proto=5 flags=0x0 baud=500000", "ch=2 status=0x00"},
        {"PassThruIoctl", "ch=2 ioctl=0x0A in=null out=null", "status=0x00"},
        filter,
        {"PassThruIoctl", "ch=2 ioctl=0x08 in=null out=null", "status=0x00"},
        {"PassThruIoctl", "ch=2 ioctl=0x07 in=null out=null", "status=0x00"},
    };
}

std::vector<ExpectedCall> ChannelClose() {
    return {{"PassThruDisconnect", "ch=2", "status=0x00"},
            {"PassThruClose", "dev=1", "status=0x00"}};
}

ExpectedCall RequestWrite(uint32_t address, int size, unsigned long reported) {
    // The address goes in high byte first, and bits above the lowest 24 are dropped. Address 0x102
    // with size 2 gives 00 00 07 E0 05 23 00 01 02 02 00 00.
    std::vector<unsigned> frame = {0x00,
                                   0x00,
                                   0x07,
                                   0xE0,
                                   0x05,
                                   0x23,
                                   (address >> 16) & 0xFF,
                                   (address >> 8) & 0xFF,
                                   address & 0xFF,
                                   (unsigned)size,
                                   0x00,
                                   0x00};
    return {"PassThruWriteMsgs", "ch=2 num=1 timeout=100 " + MessageText(frame),
            "num=" + std::to_string(reported) + " " + StatusText(0x00)};
}

ExpectedCall RepliesRead(const std::vector<std::string> &replies, unsigned status,
                         unsigned long asked, long reported, unsigned long timeout) {
    // An explicit count may differ from the number of records listed after it.
    unsigned long count = reported < 0 ? replies.size() : (unsigned long)reported;
    std::string results = "num=" + std::to_string(count);
    for (const std::string &reply : replies) {
        std::vector<unsigned> frame = {0x00, 0x00, 0x07, 0xE8};
        // Steps over two digits and a space. "02 63 07" is read at 0, 3 and 6, and the frame ends
        // as 00 00 07 E8 02 63 07 00 00 00 00 00.
        for (size_t at = 0; at < reply.size(); at += 3) {
            frame.push_back((unsigned)strtoul(reply.substr(at, 2).c_str(), nullptr, 16));
        }
        while (frame.size() < 12) {
            frame.push_back(0);
        }
        results += " " + MessageText(frame);
    }
    return {"PassThruReadMsgs",
            "ch=2 num=" + std::to_string(asked) + " timeout=" + std::to_string(timeout),
            results + " " + StatusText(status)};
}

std::vector<std::string> ChannelSetupCalls(bool filterFails) {
    return CallTexts(ChannelSetup(filterFails));
}

std::vector<std::string> ChannelCloseCalls() {
    return CallTexts(ChannelClose());
}

std::string WriteCall(uint32_t address, int size) {
    return CallText(RequestWrite(address, size));
}

std::string ReadCall(const std::vector<std::string> &replies, unsigned status) {
    return CallText(RepliesRead(replies, status));
}

std::string ClearReceiveCall(unsigned status) {
    return "PassThruIoctl ch=2 ioctl=0x08 in=null out=null -> " + StatusText(status);
}

std::string LateReadCall(const std::vector<std::string> &replies, unsigned status) {
    // 900 ms is what remains of the second once the first read has used its 100 ms.
    return CallText(RepliesRead(replies, status, 1, -1, 900));
}

std::vector<std::string> UnansweredExchange(uint32_t address, int size) {
    return {WriteCall(address, size), ReadCall({}, 0x10), LateReadCall({}, 0x10),
            ClearReceiveCall()};
}

uint32_t RequestAddress(const std::string &writeText) {
    size_t data = writeText.find("data=");
    if (data == std::string::npos) {
        // Can't be mistaken for an address, since three bytes reach FFFFFF at most.
        return 0xFFFFFFFF;
    }
    // Bytes 6 to 8 of the record: "00 00 07 E0 05 23 A2 A1 A0 ..."
    std::string bytes = writeText.substr(data + 5 + 6 * 3, 8);
    unsigned a2 = 0, a1 = 0, a0 = 0;
    // The offset skips "data=" (5 characters) and six bytes of three characters each; the next 8
    // characters hold the address, so "00 01 02" gives 0x102.
    if (sscanf(bytes.c_str(), "%x %x %x", &a2, &a1, &a0) != 3) {
        return 0xFFFFFFFF;
    }
    return (a2 << 16) | (a1 << 8) | a0;
}

std::vector<std::string> RunCalls(size_t rows, const RowCalls &rowCalls, bool filterFails) {
    std::vector<std::string> calls = ChannelSetupCalls(filterFails);
    // Counts from 1 to match the LogID handed to rowCalls; zero rows leave just the setup and the
    // close.
    for (size_t row = 1; row <= rows; row++) {
        std::vector<std::string> made = rowCalls((uint32_t)row);
        calls.insert(calls.end(), made.begin(), made.end());
    }
    std::vector<std::string> close = ChannelCloseCalls();
    calls.insert(calls.end(), close.begin(), close.end());
    return calls;
}
