/*
 * Plays a J2534 library inside the test process. Each entry point logs its call in the global
 * gFake, and those that can be scripted take their result from the script there before writing
 * through the caller's pointers. A test clears the state with ResetFake, fills in gFake.script,
 * passes the table from FakeApi to the code under test, then checks gFake.calls directly or by
 * name. A write keeps its record so that a later read can let the responder answer it, and a read
 * moves the fake clock on, so elapsed time can be scripted too.
 */
#include "fake_passthru.h"

#include <string.h>

#include "test_clock.h"

FakeState gFake;

namespace {

// Uses up one status per call, and an empty queue means success. With one error queued, the first
// call fails and the second succeeds.
long PopStatus(std::deque<long> *queue) {
    if (queue->empty()) {
        return STATUS_NOERROR;
    }
    long status = queue->front();
    queue->pop_front();
    return status;
}

// Logs the pointer even when it is null, so a test can check which array was passed. The count is
// clipped before the copy: 200 records asked for leave 10 in the log.
void CopyRecords(FakeCall *call, const PASSTHRU_MSG *records, unsigned long count) {
    call->recordsAddress = records;
    if (records == nullptr) {
        return;
    }
    if (count > kFakeRecordCopyMax) {
        count = kFakeRecordCopyMax;
    }
    call->records.assign(records, records + count);
}

long J2534_API FakeOpen(void *pName, unsigned long *pDeviceID) {
    FakeCall call;
    call.name = "PassThruOpen";
    call.nullPointers = {pName == nullptr, pDeviceID == nullptr};
    call.status = PopStatus(&gFake.script.openStatuses);
    // A failed open leaves the caller's variable as it was, so a test can see whether the code
    // wrongly uses an id after an error.
    if (call.status == STATUS_NOERROR && pDeviceID != nullptr) {
        *pDeviceID = gFake.script.deviceId;
    }
    gFake.calls.push_back(call);
    return call.status;
}

long J2534_API FakeClose(unsigned long DeviceID) {
    FakeCall call;
    call.name = "PassThruClose";
    call.args = {DeviceID};
    gFake.calls.push_back(call);
    return STATUS_NOERROR;
}

long J2534_API FakeConnect(unsigned long DeviceID, unsigned long ProtocolID, unsigned long Flags,
                           unsigned long BaudRate, unsigned long *pChannelID) {
    FakeCall call;
    call.name = "PassThruConnect";
    call.args = {DeviceID, ProtocolID, Flags, BaudRate};
    call.nullPointers = {pChannelID == nullptr};
    call.status = PopStatus(&gFake.script.connectStatuses);
    if (call.status == STATUS_NOERROR && pChannelID != nullptr) {
        *pChannelID = gFake.script.channelId;
    }
    gFake.calls.push_back(call);
    return call.status;
}

long J2534_API FakeDisconnect(unsigned long ChannelID) {
    FakeCall call;
    call.name = "PassThruDisconnect";
    call.args = {ChannelID};
    gFake.calls.push_back(call);
    return STATUS_NOERROR;
}

long J2534_API FakeWriteMsgs(unsigned long ChannelID, PASSTHRU_MSG *pMsg, unsigned long *pNumMsgs,
                             unsigned long Timeout) {
    FakeCall call;
    call.name = "PassThruWriteMsgs";
    call.args = {ChannelID};
    call.nullPointers = {pMsg == nullptr, pNumMsgs == nullptr};
    call.timeout = Timeout;
    call.countIn = *pNumMsgs;
    // Copied before the script is applied, so the log keeps the records as passed in even if the
    // caller reuses its array afterwards.
    CopyRecords(&call, pMsg, *pNumMsgs);
    if (pMsg != nullptr) {
        // Only the first record of a write is kept, and this is what the responder is given.
        gFake.lastWritten = *pMsg;
    }
    FakeWrite write;
    if (!gFake.script.writes.empty()) {
        write = gFake.script.writes.front();
        gFake.script.writes.pop_front();
    }
    // The count is scripted apart from the status, so a write can return STATUS_NOERROR and still
    // report 0 records written.
    if (write.setsCount) {
        *pNumMsgs = write.countLeft;
    }
    call.countOut = *pNumMsgs;
    call.status = write.status;
    gFake.calls.push_back(call);
    return call.status;
}

long J2534_API FakeReadMsgs(unsigned long ChannelID, PASSTHRU_MSG *pMsg, unsigned long *pNumMsgs,
                            unsigned long Timeout) {
    FakeCall call;
    call.name = "PassThruReadMsgs";
    call.args = {ChannelID};
    call.nullPointers = {pMsg == nullptr, pNumMsgs == nullptr};
    call.timeout = Timeout;
    call.countIn = *pNumMsgs;
    // For a read these are the array's contents before it is filled, which shows how the caller
    // prepared its records.
    CopyRecords(&call, pMsg, *pNumMsgs);
    gFake.reads += 1;

    FakeRead read;
    // Scripted reads come before the responder. One queued timeout with a responder set means the
    // first read times out and the second is answered.
    if (!gFake.script.reads.empty()) {
        read = gFake.script.reads.front();
        gFake.script.reads.pop_front();
    } else if (gFake.script.responder) {
        read = gFake.script.responder(gFake.lastWritten);
    } else {
        read.status = ERR_BUFFER_EMPTY;
    }
    // The clock moves before afterRead runs, so that hook sees the time at which the read ended.
    gFakeClock.now += read.takesMs;
    for (size_t i = 0; i < read.records.size(); i++) {
        pMsg[i] = read.records[i];
    }
    *pNumMsgs = read.setsCount ? read.countLeft : (unsigned long)read.records.size();
    call.countOut = *pNumMsgs;
    call.status = read.status;
    gFake.calls.push_back(call);
    // Runs after the call is logged, so the hook finds this read in gFake.calls and can change the
    // script for the next one.
    if (gFake.script.afterRead) {
        gFake.script.afterRead(gFake.reads);
    }
    return call.status;
}

long J2534_API FakeStartMsgFilter(unsigned long ChannelID, unsigned long FilterType,
                                  PASSTHRU_MSG *pMaskMsg, PASSTHRU_MSG *pPatternMsg,
                                  PASSTHRU_MSG *pFlowControlMsg, unsigned long *pFilterID) {
    FakeCall call;
    call.name = "PassThruStartMsgFilter";
    call.args = {ChannelID, FilterType};
    call.nullPointers = {pMaskMsg == nullptr, pPatternMsg == nullptr, pFlowControlMsg == nullptr,
                         pFilterID == nullptr};
    // A null record is skipped, not logged as a blank one: with a null mask, records[0] is the
    // pattern. nullPointers tells the two apart.
    if (pMaskMsg != nullptr) {
        call.records.push_back(*pMaskMsg);
    }
    if (pPatternMsg != nullptr) {
        call.records.push_back(*pPatternMsg);
    }
    call.status = gFake.script.filterStatus;
    if (call.status == STATUS_NOERROR && pFilterID != nullptr) {
        *pFilterID = gFake.script.filterId;
    }
    gFake.calls.push_back(call);
    return call.status;
}

long J2534_API FakeSetProgrammingVoltage(unsigned long DeviceID, unsigned long PinNumber,
                                         unsigned long Voltage) {
    FakeCall call;
    call.name = "PassThruSetProgrammingVoltage";
    call.args = {DeviceID, PinNumber, Voltage};
    gFake.calls.push_back(call);
    return STATUS_NOERROR;
}

long J2534_API FakeIoctl(unsigned long ChannelID, unsigned long IoctlID, void *pInput,
                         void *pOutput) {
    FakeCall call;
    call.name = "PassThruIoctl";
    call.args = {ChannelID, IoctlID};
    call.nullPointers = {pInput == nullptr, pOutput == nullptr};
    // Looked up and not used up, unlike the open and connect queues: an ioctl scripted to fail
    // does so on every call until the script changes.
    auto scripted = gFake.script.ioctlStatuses.find(IoctlID);
    call.status = scripted == gFake.script.ioctlStatuses.end() ? STATUS_NOERROR : scripted->second;
    gFake.calls.push_back(call);
    return call.status;
}

} // namespace

// Replacing the whole script also drops the responder and the afterRead hook. The fake clock is
// not touched here.
void ResetFake() {
    gFake.calls.clear();
    gFake.script = FakeScript();
    memset(&gFake.lastWritten, 0, sizeof gFake.lastWritten);
    gFake.reads = 0;
}

PassThruApi FakeApi() {
    PassThruApi api;
    api.PassThruOpen = FakeOpen;
    api.PassThruConnect = FakeConnect;
    api.PassThruDisconnect = FakeDisconnect;
    api.PassThruClose = FakeClose;
    api.PassThruWriteMsgs = FakeWriteMsgs;
    api.PassThruStartMsgFilter = FakeStartMsgFilter;
    api.PassThruReadMsgs = FakeReadMsgs;
    api.PassThruIoctl = FakeIoctl;
    api.PassThruSetProgrammingVoltage = FakeSetProgrammingVoltage;
    return api;
}

std::vector<std::string> FakeCallNames() {
    std::vector<std::string> names;
    for (const FakeCall &call : gFake.calls) {
        names.push_back(call.name);
    }
    return names;
}

// Returns copies, so the result stays valid while further calls are logged.
std::vector<FakeCall> FakeCallsNamed(const std::string &name) {
    std::vector<FakeCall> found;
    for (const FakeCall &call : gFake.calls) {
        if (call.name == name) {
            found.push_back(call);
        }
    }
    return found;
}

// Data starts with the four identifier bytes, high byte first, so the CAN data begins at index 4.
// Four bytes given make a DataSize of 8.
PASSTHRU_MSG ReplyRecord(std::initializer_list<unsigned char> canData) {
    PASSTHRU_MSG record;
    memset(&record, 0, sizeof record);
    record.ProtocolID = CAN;
    record.Data[0] = 0x00;
    record.Data[1] = 0x00;
    record.Data[2] = 0x07;
    record.Data[3] = 0xE8;
    size_t i = 4;
    for (unsigned char byte : canData) {
        record.Data[i++] = byte;
    }
    record.DataSize = (unsigned long)i;
    return record;
}

// The value goes high byte first and is cut to 16 bits: 333 is 0x014D and becomes 0x01, 0x4D.
PASSTHRU_MSG PositiveReply16(unsigned value) {
    return ReplyRecord({0x03, 0x63, (unsigned char)(value >> 8), (unsigned char)value});
}

// Joins three bytes, high byte first: 0x00, 0x01, 0x02 at indexes 6 to 8 give 0x102.
unsigned long RequestAddress(const PASSTHRU_MSG &request) {
    return ((unsigned long)request.Data[6] << 16) | ((unsigned long)request.Data[7] << 8) |
           request.Data[8];
}
