// An in-process stand-in for the J2534 library: plain functions with the
// library's calling convention that record every call into a global log and
// play back scripted results.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "passthru/passthru_api.h"

// Records the fake copies out of an array passed to it, at most this many
// (the receive area's size).
const unsigned long kFakeRecordCopyMax = 10;

// One call as the fake saw it.
struct FakeCall {
    std::string name;
    // The scalar arguments, in the order of the signature.
    std::vector<unsigned long> args;
    // For each pointer argument, in the order of the signature: whether it was null.
    std::vector<bool> nullPointers;
    // Copies of the records passed in, as they were on entry.
    std::vector<PASSTHRU_MSG> records;
    const PASSTHRU_MSG *recordsAddress = nullptr;
    unsigned long countIn = 0;  // *pNumMsgs on entry (write and read)
    unsigned long countOut = 0; // *pNumMsgs on return
    unsigned long timeout = 0;
    long status = 0; // what the fake returned
};

// What one PassThruWriteMsgs call does.
struct FakeWrite {
    long status = STATUS_NOERROR;
    bool setsCount = false;
    unsigned long countLeft = 0; // *pNumMsgs on return when setsCount
};

// What one PassThruReadMsgs call does: fills the first records, leaves the count.
struct FakeRead {
    long status = STATUS_NOERROR;
    std::vector<PASSTHRU_MSG> records; // written to the caller's array
    bool setsCount = false;            // otherwise the count left is records.size()
    unsigned long countLeft = 0;
    // How long the read takes: it moves the fake clock (test_clock.h) on.
    uint32_t takesMs = 0;
};

struct FakeScript {
    // Statuses of successive calls; STATUS_NOERROR once a queue is empty.
    std::deque<long> openStatuses;
    std::deque<long> connectStatuses;
    unsigned long deviceId = 0x11;               // handed out by a successful open
    unsigned long channelId = 0x22;              // handed out by a successful connect
    std::map<unsigned long, long> ioctlStatuses; // by ioctl identifier; else STATUS_NOERROR
    long filterStatus = STATUS_NOERROR;
    unsigned long filterId = 0x33;
    // Successive writes; once empty, a write succeeds and leaves the count.
    std::deque<FakeWrite> writes;
    // Successive reads; once empty, the responder answers, and without one
    // a read returns ERR_BUFFER_EMPTY with count 0.
    std::deque<FakeRead> reads;
    std::function<FakeRead(const PASSTHRU_MSG &lastWritten)> responder;
    // Called at the end of every read with its number (1 for the first).
    std::function<void(unsigned long readNumber)> afterRead;
};

struct FakeState {
    std::vector<FakeCall> calls;
    FakeScript script;
    PASSTHRU_MSG lastWritten;
    unsigned long reads = 0;
};

extern FakeState gFake;

// Clears the log and the script.
void ResetFake();

// A table of the fake's entry points.
PassThruApi FakeApi();

// The names of the calls so far, in order.
std::vector<std::string> FakeCallNames();

// The calls so far with this name.
std::vector<FakeCall> FakeCallsNamed(const std::string &name);

// A received record: the sender 0x7E8, then the CAN data bytes given.
PASSTHRU_MSG ReplyRecord(std::initializer_list<unsigned char> canData);

// A positive reply carrying two memory bytes (length byte 3).
PASSTHRU_MSG PositiveReply16(unsigned value);

// The 24-bit address a recorded read request asks for.
unsigned long RequestAddress(const PASSTHRU_MSG &request);
