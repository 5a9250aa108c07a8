// The virtual ECU's call trace in the end-to-end tests: reading it back, the
// calls a run is expected to make, and the comparison. An expected call is
// a small record (entry point, arguments, results) whose text is the trace
// line without its time: "name arguments -> results".
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

struct Program;

// One call line of the trace: t= in ms, and the rest of the line.
struct TraceCall {
    int t;
    std::string text;
};

// A call the run should make, as the virtual ECU traces it.
struct ExpectedCall {
    std::string name;      // "PassThruWriteMsgs"
    std::string arguments; // "ch=2 num=1 timeout=100 [proto=5 ...]"
    std::string results;   // "num=1 status=0x00"
};

// "name arguments -> results"
std::string CallText(const ExpectedCall &call);
std::vector<std::string> CallTexts(const std::vector<ExpectedCall> &calls);
// A CAN record as the trace shows it: "[proto=5 flags=0x0 size=4 data=00 00 07 E8]".
std::string MessageText(const std::vector<unsigned> &bytes);
// "status=0x07"
std::string StatusText(unsigned status);

// The calls of the virtual ECU around a run.
// Open, connect, the reply-identifier filter, the two clears.
std::vector<ExpectedCall> ChannelSetup(bool filterFails = false);
// Disconnect, close.
std::vector<ExpectedCall> ChannelClose();
// The write of the read request for this address and size, of which the
// library reported this many records written.
ExpectedCall RequestWrite(uint32_t address, int size, unsigned long reported = 1);
// A read asking for asked records that got these replies (CAN data bytes,
// as "02 63 07"; zero-filled to eight) with this status, reporting reported
// records (-1: as many as there are replies), waiting up to timeout ms.
ExpectedCall RepliesRead(const std::vector<std::string> &replies, unsigned status,
                         unsigned long asked = 2, long reported = -1, unsigned long timeout = 100);

// The same calls as texts, t= left out.
std::vector<std::string> ChannelSetupCalls(bool filterFails = false);
std::vector<std::string> ChannelCloseCalls();
std::string WriteCall(uint32_t address, int size);
std::string ReadCall(const std::vector<std::string> &replies, unsigned status);
// The emptying of the receive queue after an exchange whose reply missed its
// deadline, with this status.
std::string ClearReceiveCall(unsigned status = 0x00);
// The read of the wait for a late reply: one record, for the rest of the
// second after the write, that got these replies with this status.
std::string LateReadCall(const std::vector<std::string> &replies, unsigned status);
// An exchange that no reply reaches: the write, its read and the read that
// waits for a late reply (both empty), the emptying of the queue.
std::vector<std::string> UnansweredExchange(uint32_t address, int size);
// The address of a write call's request.
uint32_t RequestAddress(const std::string &writeText);

// The calls a row is expected to make, by its LogID.
typedef std::function<std::vector<std::string>(uint32_t logId)> RowCalls;

// The whole trace of an orderly run of this many rows: the channel set up,
// each row's calls, the channel closed.
std::vector<std::string> RunCalls(size_t rows, const RowCalls &rowCalls, bool filterFails = false);

std::vector<TraceCall> ReadTraceCalls(const char *path);
// The call texts without their times.
std::vector<std::string> CallTexts(const std::vector<TraceCall> &calls);
// Compares the calls with the expected texts; reports the first difference.
void ExpectCalls(const std::vector<std::string> &expected, const std::vector<TraceCall> &calls);
// Disconnect, then close, with this status ("0x00"), as the last two calls.
void ExpectChannelClosedLast(const std::vector<TraceCall> &calls, const char *status);
// The entry point's name of a call text.
std::string CallName(const std::string &text);
int CountCalls(const std::vector<TraceCall> &calls, const char *name);
// Waits until the trace holds count calls of this entry point (see
// WaitUntil for the ends).
bool WaitForCalls(Program *program, const char *call, int count);
