// The virtual ECU's J2534 entry points: a cable, one CAN channel and one ECU
// behind it, behaving as the scenario says. Calls come from one thread at a
// time, as the logger makes them; the library runs no thread of its own.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <type_traits>

#include "bus.h"
#include "ecu.h"
#include "j2534/j2534.h"
#include "scenario.h"
#include "sim_platform.h"
#include "trace.h"

#ifdef _WIN32
#define VECU_EXPORT // vecu.def names the exports, undecorated
#else
// Keeps the entry points visible to a lookup by name even in a build that hides symbols by
// default.
#define VECU_EXPORT __attribute__((visibility("default")))
#endif

#if defined(__GNUC__) && !defined(_WIN32)
// Lets the compiler check the arguments of Fail against its format string.
#define VECU_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define VECU_PRINTF(f, a)
#endif

namespace {

const unsigned long kDeviceId = 1;
// Unlike the device id, so that a caller mixing the two up is caught.
const unsigned long kChannelId = 2;
const unsigned long kBaudRate = 500000;
// Records taken per WriteMsgs call; a count beyond it is refused as a full
// buffer rather than read past what the caller probably passed.
const unsigned long kTxPerCall = 64;
const unsigned long kBatteryMillivolts = 13800;
// The largest 32-bit value, also where unsigned long has 64 bits.
const unsigned long kReportedMax = 0xFFFFFFFFUL;
// The caller's text buffers hold 80 characters, terminator included.
const size_t kTextCapacity = 80;
// The warning text in StartRun spells this number out, so the two have to change together.
const size_t kScenarioTextCapacity = 65536;
const size_t kDirectoryCapacity = 1024;
const size_t kNameShown = 64;
const char kScenarioFileName[] = "vecu.txt";
const char kFirmwareVersion[] = "vecu 1.0";
const char kDllVersion[] = "1.0.0";
const char kApiVersion[] = "04.04";
// The standard 64-bit FNV-1a start value and prime.
const uint64_t kFnvOffset = 14695981039346656037ull;
const uint64_t kFnvPrime = 1099511628211ull;

// The state of one run, held in a single global. StartRun clears it with memset, so a new field
// must either be right at zero or be set there after the clearing. Closing the device or channel
// resets just the two open flags; the counters go on.
struct Simulation {
    bool started;
    // Hash of the working directory, the presence of vecu.txt and its text; a different value at
    // an open starts a new run.
    uint64_t runKey;
    int64_t runStartUs; // monotonic; every other time counts from here
    Scenario scenario;
    FILE *trace;
    // These three count the scenario's failures already handed out, so that the first few attempts
    // fail and later ones succeed.
    uint32_t failedOpens;
    uint32_t failedConnects;
    uint32_t failedFilters;
    // Counts writes made while the cable is in, including those then refused for a bad channel or
    // a null pointer.
    uint64_t writeCalls;
    uint64_t readCalls;
    // Advances only while the scenario drops replies, as the increment sits behind that test.
    uint64_t answeredRequests;
    // Replies waiting for the next read to begin (late ... read).
    EcuReply held[kMaxReplies];
    int heldCount;
    // Replies waiting for the next write (late ... write).
    EcuReply heldForWrite[kMaxReplies];
    int heldForWriteCount;
    uint32_t jitterState; // the draws of the jitter lines, the same in every run
    // Once set it holds until a new run; until then CheckCable fails, even after a Close.
    bool pulled;
    bool deviceOpen;
    bool channelOpen;
    Bus bus;
    // Set by Fail and left alone by calls that succeed, so it can describe an earlier call than
    // the last one.
    char lastError[kTextCapacity];
};
static_assert(std::is_trivial<Simulation>::value, "the simulation is reset with memset");

Simulation g_sim;
// Filled by LoadScenario and parsed by StartRun. It has no terminator, so the length must travel
// with it.
char g_scenarioText[kScenarioTextCapacity];

// One entry-point call on its way to a trace line: args is printed before the arrow, results after
// it. With two text buffers of 16384 characters it takes more than 32 KB of stack.
struct Call {
    const char *name;
    int64_t startUs;
    TraceText args;
    TraceText results;
};

// Takes the hash so far and returns the new one, so that several pieces can be chained into one
// key. The multiplication wraps at 64 bits, which FNV-1a relies on.
uint64_t Fnv1a(uint64_t hash, const void *data, size_t length) {
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < length; ++i) {
        hash = (hash ^ bytes[i]) * kFnvPrime;
    }
    return hash;
}

int64_t RunMicroseconds() {
    return MonotonicMicroseconds() - g_sim.runStartUs;
}

// Ends the old run and starts one from g_scenarioText or the built-in scenario. LoadScenario must
// have filled the buffer first. An open device or channel of the old run is gone afterwards,
// because the flags are cleared with the rest.
void StartRun(uint64_t key, bool fromFile, size_t length, bool tooLong) {
    // Has to come before the memset, which would wipe the handle and leave the file open.
    if (g_sim.trace != nullptr) {
        fclose(g_sim.trace);
    }
    memset(&g_sim, 0, sizeof(g_sim));
    g_sim.started = true;
    g_sim.runKey = key;
    g_sim.runStartUs = MonotonicMicroseconds();
    // Zero would stay zero under xorshift, so the cleared state needs a start value. A constant
    // one gives each run the same draws.
    g_sim.jitterState = 0x9E3779B9u;
    Scenario *scenario = &g_sim.scenario;
    if (fromFile) {
        ParseScenario(g_scenarioText, length, kScenarioFileName, scenario);
        if (tooLong) {
            AddScenarioWarning(scenario, "vecu.txt: ignored: everything past 65536 bytes");
        }
    } else {
        SetBuiltInScenario(scenario);
    }
    // With no trace path the handle stays null, and from then on most calls skip formatting their
    // text.
    if (scenario->tracePath[0] == '\0') {
        return;
    }
    // Binary, so that the file reads the same on every platform.
    g_sim.trace = fopen(scenario->tracePath, "ab");
    // A trace file that can't be opened is no error: the run goes on without one.
    if (g_sim.trace == nullptr) {
        return;
    }
    fprintf(g_sim.trace, "# vecu run: %s\n",
            fromFile ? "scenario vecu.txt" : "built-in demo engine (no vecu.txt)");
    // warningCount may exceed the lines stored, so the loop stops at kMaxWarnings and the rest are
    // reported as a number.
    int kept = scenario->warningCount < kMaxWarnings ? scenario->warningCount : kMaxWarnings;
    for (int i = 0; i < kept; ++i) {
        fprintf(g_sim.trace, "# %s\n", scenario->warnings[i]);
    }
    if (scenario->warningCount > kept) {
        fprintf(g_sim.trace, "# %d more lines ignored\n", scenario->warningCount - kept);
    }
    fflush(g_sim.trace);
}

// Reads vecu.txt. A new run begins on the first call, and whenever the working
// directory or the file's text differs from the run's: counters, cable and
// clock start afresh. Otherwise the run goes on across Close and Open, so that
// "absent 3" fails the first three opens of a process, however it retries.
void LoadScenario() {
    char directory[kDirectoryCapacity];
    // Without a directory name the key rests on the file alone.
    if (WorkingDirectory(directory, sizeof(directory)) != 0) {
        directory[0] = '\0';
    }
    size_t length = 0;
    bool tooLong = false;
    FILE *file = fopen(kScenarioFileName, "rb");
    unsigned char present = file != nullptr ? 1 : 0;
    if (file != nullptr) {
        length = fread(g_scenarioText, 1, sizeof(g_scenarioText), file);
        // A file of exactly 65536 bytes fits. Only when the buffer is full and one more byte can
        // be read has something been cut off.
        tooLong = length == sizeof(g_scenarioText) && fgetc(file) != EOF;
        fclose(file);
    }
    // The terminator is hashed too, which marks where the directory ends and the next piece
    // begins.
    uint64_t key = Fnv1a(kFnvOffset, directory, strlen(directory) + 1);
    // Tells a missing file from an empty one. Both have length 0, but the first means the built-in
    // scenario and the second is parsed.
    key = Fnv1a(key, &present, 1);
    key = Fnv1a(key, g_scenarioText, length);
    if (g_sim.started && key == g_sim.runKey) {
        return;
    }
    StartRun(key, present != 0, length, tooLong);
}

// Common start of the entry points. Whichever is called first starts the run, so the code after
// this can count on a loaded scenario. The name is kept as a pointer and must outlive the call;
// the callers pass literals.
void BeginCall(Call *call, const char *name) {
    if (!g_sim.started) {
        LoadScenario();
    }
    call->name = name;
    call->startUs = MonotonicMicroseconds();
    // Formatting the trace text is most of the library's time; skip it when
    // no trace file is written. An open may start a run that writes one.
    bool on = g_sim.trace != nullptr || strcmp(name, "PassThruOpen") == 0;
    TraceClear(&call->args, on);
    TraceClear(&call->results, on);
}

// Common end of the entry points: writes the trace line and hands the status through, so that they
// can return its result. A close looks like "t=12 PassThruClose dev=1 -> status=0x00". The extra
// spaces appear only when there are arguments or results to set apart.
long EndCall(const Call *call, long status) {
    if (g_sim.trace != nullptr) {
        // An open that starts a new run took its start time before the run's clock was set, so the
        // difference can be negative; it is shown as 0.
        int64_t ms = (call->startUs - g_sim.runStartUs) / 1000;
        fprintf(g_sim.trace, "t=%lu %s%s%s -> %s%sstatus=0x%02lX\n",
                static_cast<unsigned long>(ms < 0 ? 0 : ms), call->name,
                call->args.length > 0 ? " " : "", call->args.text, call->results.text,
                call->results.length > 0 ? " " : "", static_cast<unsigned long>(status));
        // The file stays open between calls, so the line is flushed for a test that reads the
        // trace while the library is loaded.
        fflush(g_sim.trace);
    }
    return status;
}

// Stores the text for PassThruGetLastError and returns the status, so that a check can fail in one
// statement. Text beyond 79 characters is cut. The status passed in must not be 0, since callers
// take 0 to mean that the check passed.
VECU_PRINTF(2, 3) long Fail(long status, const char *format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(g_sim.lastError, sizeof(g_sim.lastError), format, args);
    va_end(args);
    return status;
}

// Writes up to 80 characters with the terminator, so the caller's buffer must be that large.
void CopyText(char *destination, const char *text) {
    snprintf(destination, kTextCapacity, "%s", text);
}

// Leaves the bus as it is; Connect resets it for the next channel.
void CloseChannel() {
    g_sim.channelOpen = false;
}

// Takes the channel down too. As Connect needs an open device, an open channel therefore implies
// an open device, and CheckChannel need not look at the device.
void CloseDevice() {
    CloseChannel();
    g_sim.deviceOpen = false;
}

// Comes first in the other checks, so that after an unplug callers see a missing device and not a
// complaint about their id or pointers.
long CheckCable() {
    return g_sim.pulled ? Fail(ERR_DEVICE_NOT_CONNECTED, "the cable has been unplugged") : 0;
}

// Returns 0 for the open device's own id. The id alone is not enough: it is the same constant
// after every open, so a stale one is caught by the flag.
long CheckDevice(unsigned long deviceId) {
    long status = CheckCable();
    if (status == 0 && (!g_sim.deviceOpen || deviceId != kDeviceId)) {
        status = Fail(ERR_INVALID_DEVICE_ID, "no open device %lu", deviceId);
    }
    return status;
}

// The channel's counterpart of CheckDevice. Passing the device id 1 where channel 2 is meant fails
// here.
long CheckChannel(unsigned long channelId) {
    long status = CheckCable();
    if (status == 0 && (!g_sim.channelOpen || channelId != kChannelId)) {
        status = Fail(ERR_INVALID_CHANNEL_ID, "no connected channel %lu", channelId);
    }
    return status;
}

// Reads the count through the caller's pointer, so for the arguments it must run before the call
// overwrites the value.
void AppendCount(TraceText *trace, const char *name, const unsigned long *count) {
    if (count == nullptr) {
        TraceAppend(trace, " %s=null", name);
    } else {
        TraceAppend(trace, " %s=%lu", name, *count);
    }
}

// Picks the count the caller is told, which the scenario may falsify. With 2 records of 5 asked
// for, kCountOneMore gives 6, kCountMax gives 4294967295 and kCountTrue gives 2. The records
// themselves are not affected.
unsigned long ReportedCount(CountReport report, unsigned long actual, unsigned long asked) {
    switch (report) {
    case kCountOneMore:
        return asked + 1;
    case kCountMax:
        return kReportedMax;
    case kCountTrue:
        break;
    }
    return actual;
}

// Needs a DataSize from 4 to kRecordBytes, which WriteMsgs checks first; below 4 the subtraction
// would wrap. The bytes 00 00 07 E0 give the identifier 0x7E0, and a DataSize of 12 leaves 8 data
// bytes.
CanFrame FrameFromRecord(const PASSTHRU_MSG *msg) {
    CanFrame frame;
    memset(&frame, 0, sizeof(frame));
    frame.id = static_cast<uint32_t>(msg->Data[0]) << 24 |
               static_cast<uint32_t>(msg->Data[1]) << 16 |
               static_cast<uint32_t>(msg->Data[2]) << 8 | msg->Data[3];
    frame.length = static_cast<uint8_t>(msg->DataSize - 4);
    memcpy(frame.data, msg->Data + 4, frame.length);
    return frame;
}

void FillRecord(PASSTHRU_MSG *msg, const TimedFrame *frame) {
    msg->ProtocolID = CAN;
    msg->RxStatus = frame->rxStatus;
    msg->TxFlags = 0;
    // Microseconds in 32 bits, wrapping as a cable's clock does.
    msg->Timestamp = static_cast<unsigned long>(frame->timeUs & 0xFFFFFFFF);
    // Received records have the full size, whatever length the frame has.
    msg->DataSize = kRecordBytes;
    msg->ExtraDataIndex = kRecordBytes;
    FrameRecordBytes(&frame->frame, msg->Data);
}

// Moves received frames into msgs until asked have come, the deadline passes,
// or (return-early) at least one has come. Sleeps until the next arrival or
// the deadline in between.
unsigned long Receive(PASSTHRU_MSG *msgs, unsigned long asked, unsigned long timeoutMs) {
    // A timeout is 32 bits on Windows; a larger one (64-bit Linux) must not
    // wrap into the past.
    uint64_t waitMs = timeoutMs;
    if (waitMs > 0xFFFFFFFFull) {
        waitMs = 0xFFFFFFFFull;
    }
    int64_t now = RunMicroseconds();
    // Multiplied in 64 bits: the longest wait is about 4.3e12 microseconds, far beyond 32 bits.
    int64_t deadline = now + static_cast<int64_t>(waitMs) * 1000;
    unsigned long got = 0;
    for (;;) {
        // Brings the bus up to now before the queue is emptied, so frames that fell due during the
        // sleep are seen in this pass.
        BusAdvance(&g_sim.bus, &g_sim.scenario, now);
        TimedFrame frame;
        while (got < asked && BusReceive(&g_sim.bus, &frame) == 0) {
            FillRecord(&msgs[got++], &frame);
        }
        // A timeout of 0 makes the deadline equal to now, so one pass polls the queue and returns.
        // Asking for 0 records also returns at once.
        if (got == asked || (g_sim.scenario.returnEarly && got > 0) || now >= deadline) {
            return got;
        }
        // With now at 10 ms, the next arrival at 14 ms and the deadline at 30 ms, this sleeps 4
        // ms. Waking doesn't promise a record, so the loop looks again.
        int64_t wake = BusNextArrival(&g_sim.bus, &g_sim.scenario);
        SleepMicroseconds((wake < deadline ? wake : deadline) - now);
        now = RunMicroseconds();
    }
}

// The argument checks come before the scenario's failures, so an open with a null pointer or on an
// open device doesn't use up one of them.
long OpenDevice(Call *call, unsigned long *pDeviceID) {
    long status = CheckCable();
    if (status != 0) {
        return status;
    }
    if (pDeviceID == nullptr) {
        return Fail(ERR_NULL_PARAMETER, "PassThruOpen: pDeviceID is null");
    }
    if (g_sim.deviceOpen) {
        return Fail(ERR_DEVICE_IN_USE, "device %lu is already open", kDeviceId);
    }
    if (g_sim.failedOpens < g_sim.scenario.absentOpens) {
        ++g_sim.failedOpens;
        return Fail(ERR_DEVICE_NOT_CONNECTED, "no cable is attached");
    }
    g_sim.deviceOpen = true;
    *pDeviceID = kDeviceId;
    TraceAppend(&call->results, "dev=%lu", kDeviceId);
    return STATUS_NOERROR;
}

// Follows the order of OpenDevice: cable and ids, arguments, then the scenario's failures. The
// caller's connect flags are traced but not passed on to here.
long Connect(Call *call, unsigned long deviceId, unsigned long protocolId, unsigned long baudRate,
             unsigned long *pChannelID) {
    long status = CheckDevice(deviceId);
    if (status != 0) {
        return status;
    }
    if (pChannelID == nullptr) {
        return Fail(ERR_NULL_PARAMETER, "PassThruConnect: pChannelID is null");
    }
    if (protocolId != CAN) {
        return Fail(ERR_INVALID_PROTOCOL_ID, "protocol %lu: only CAN (5) is there", protocolId);
    }
    if (baudRate != kBaudRate) {
        return Fail(ERR_INVALID_BAUDRATE, "baud rate %lu: the bus runs at %lu", baudRate,
                    kBaudRate);
    }
    if (g_sim.channelOpen) {
        return Fail(ERR_CHANNEL_IN_USE, "the CAN channel is already connected");
    }
    // With connectFailures at 2, the first two valid attempts return connectStatus and the third
    // connects. The counter belongs to the run, so reopening the device doesn't bring the failures
    // back.
    if (g_sim.failedConnects < g_sim.scenario.connectFailures) {
        ++g_sim.failedConnects;
        return Fail(g_sim.scenario.connectStatus, "connect failure %lu of the scenario",
                    static_cast<unsigned long>(g_sim.failedConnects));
    }
    g_sim.channelOpen = true;
    // Done at each connect, with the run's present time, because closing leaves the bus untouched.
    BusReset(&g_sim.bus, &g_sim.scenario, RunMicroseconds());
    *pChannelID = kChannelId;
    TraceAppend(&call->results, "ch=%lu", kChannelId);
    return STATUS_NOERROR;
}

// Decides first whether the scenario lets this read fail untouched, then receives, then picks the
// status. A status other than success can therefore come with records in pMsg.
long ReadMsgs(Call *call, unsigned long channelId, PASSTHRU_MSG *pMsg, unsigned long *pNumMsgs,
              unsigned long timeout) {
    long status = CheckChannel(channelId);
    if (status != 0) {
        return status;
    }
    if (pMsg == nullptr || pNumMsgs == nullptr) {
        return Fail(ERR_NULL_PARAMETER, "PassThruReadMsgs: pMsg or pNumMsgs is null");
    }
    const Scenario *scenario = &g_sim.scenario;
    // Counts only reads with a valid channel and pointers. With readFailEvery at 3, the reads 3, 6
    // and 9 of the run fail.
    ++g_sim.readCalls;
    int64_t nowUs = RunMicroseconds();
    // The delay of a held reply starts with this read, not with its request: at 5000 microseconds
    // it is due 5 ms from now. This happens before the failure checks, so a failing read releases
    // the replies too.
    for (int i = 0; i < g_sim.heldCount; ++i) {
        BusTransmit(&g_sim.bus, &g_sim.held[i].frame, nowUs + g_sim.held[i].delayUs);
    }
    g_sim.heldCount = 0;
    // The write outage governs reads as well. The wait is capped at 60 s, though the error text
    // names the timeout asked for. The window is tested in whole milliseconds of the run.
    if (InWindow(scenario->writeOutageFromMs, scenario->writeOutageForMs,
                 static_cast<double>(nowUs / 1000))) {
        // The receive side of a driver whose writes fail: each read waits
        // out its timeout and hands back nothing.
        SleepMicroseconds(static_cast<int64_t>(timeout > 60000 ? 60000 : timeout) * 1000);
        *pNumMsgs = 0;
        TraceAppend(&call->results, "num=0");
        return Fail(ERR_BUFFER_EMPTY, "no message arrived in %lu ms", timeout);
    }
    bool outage =
        InWindow(scenario->outageFromMs, scenario->outageForMs, static_cast<double>(nowUs / 1000));
    // The test for zero switches the feature off and also guards the division.
    bool fails =
        outage || (scenario->readFailEvery > 0 && g_sim.readCalls % scenario->readFailEvery == 0);
    // An outage takes no records. A periodic failure takes none either, unless readFailRecords is
    // set; then the read goes ahead and just its status is a failure.
    if (fails && (outage || !scenario->readFailRecords)) {
        // A failure before the queue is touched: what is there stays.
        *pNumMsgs = 0;
        TraceAppend(&call->results, "num=0");
        long failure = outage ? scenario->outageStatus : scenario->readFailStatus;
        return Fail(failure, "read failure of the scenario");
    }
    // Kept because *pNumMsgs is overwritten below, perhaps with a false count.
    unsigned long asked = *pNumMsgs;
    unsigned long got = Receive(pMsg, asked, timeout);
    // The scenario's failure outranks its overflow, and both outrank the true outcome. Without
    // them, 3 records of 10 are a timeout, or success with returnEarly, and 0 of 10 is an empty
    // buffer. Asking for 0 counts as success.
    if (fails) {
        status = Fail(scenario->readFailStatus, "read failure of the scenario, records taken");
    } else if (scenario->overflowEvery > 0 && g_sim.readCalls % scenario->overflowEvery == 0) {
        status = Fail(ERR_BUFFER_OVERFLOW, "the receive queue overran");
    } else if (got == asked || (got > 0 && g_sim.scenario.returnEarly)) {
        status = STATUS_NOERROR;
    } else if (got == 0) {
        status = Fail(ERR_BUFFER_EMPTY, "no message arrived in %lu ms", timeout);
    } else {
        status = Fail(ERR_TIMEOUT, "%lu of %lu messages arrived in %lu ms", got, asked, timeout);
    }
    *pNumMsgs = ReportedCount(g_sim.scenario.readCount, got, asked);
    TraceAppend(&call->results, "num=%lu", *pNumMsgs);
    // Runs to got and not to the reported count, which may point past the records filled in.
    for (unsigned long i = 0; i < got; ++i) {
        TraceAppend(&call->results, " ");
        TraceAppendRecord(&call->results, &pMsg[i], pMsg[i].RxStatus);
    }
    return status;
}

// Sends the records and works out the ECU's replies in the same call, so the caller's write
// timeout is traced but has no effect. Replies go on the bus with a due time, or are held until a
// later read or write.
long WriteMsgs(Call *call, unsigned long channelId, PASSTHRU_MSG *pMsg, unsigned long *pNumMsgs) {
    long status = CheckCable();
    if (status != 0) {
        return status;
    }
    // Counted before the channel check. With pullAfterWrites at 5, the sixth write pulls the
    // cable, sends nothing and fails, as do the calls after it that check the cable.
    ++g_sim.writeCalls;
    if (g_sim.scenario.pullsCable && g_sim.writeCalls > g_sim.scenario.pullAfterWrites) {
        g_sim.pulled = true;
        return CheckCable();
    }
    status = CheckChannel(channelId);
    if (status != 0) {
        return status;
    }
    if (pMsg == nullptr || pNumMsgs == nullptr) {
        return Fail(ERR_NULL_PARAMETER, "PassThruWriteMsgs: pMsg or pNumMsgs is null");
    }
    int64_t now = RunMicroseconds();
    const Scenario *scenario = &g_sim.scenario;
    // Nothing is sent or drawn here, and replies held for the next write go on waiting.
    if (InWindow(scenario->writeOutageFromMs, scenario->writeOutageForMs,
                 static_cast<double>(now / 1000))) {
        *pNumMsgs = 0;
        TraceAppend(&call->results, "num=0");
        return Fail(scenario->writeOutageStatus, "write failure of the scenario");
    }
    unsigned long asked = *pNumMsgs;
    // Of 100 records, 64 are sent and the call ends with a full-buffer error.
    unsigned long taken = asked < kTxPerCall ? asked : kTxPerCall;
    unsigned long sent = 0;
    BusAdvance(&g_sim.bus, &g_sim.scenario, now);
    // Released before this call's requests are answered. Later in the call, the new held replies
    // would mix with these and go out at once instead of waiting for the next write.
    for (int i = 0; i < g_sim.heldForWriteCount; ++i) {
        BusTransmit(&g_sim.bus, &g_sim.heldForWrite[i].frame, now + g_sim.heldForWrite[i].delayUs);
    }
    g_sim.heldForWriteCount = 0;
    // Stops at the first bad record. Those before it have already gone out, and sent is then both
    // the bad record's index and the number that went.
    for (; sent < taken; ++sent) {
        const PASSTHRU_MSG *msg = &pMsg[sent];
        // Traced inside the loop, so the line shows the records looked at, the refused one
        // included, but not those after it.
        TraceAppend(&call->args, " ");
        TraceAppendRecord(&call->args, msg, msg->TxFlags);
        if (msg->ProtocolID != CAN) {
            status = Fail(ERR_MSG_PROTOCOL_ID, "message %lu: protocol %lu on a CAN channel", sent,
                          msg->ProtocolID);
            break;
        }
        if (msg->DataSize < 4 || msg->DataSize > kRecordBytes) {
            status = Fail(ERR_INVALID_MSG, "message %lu: %lu bytes, a CAN record has 4 to 12", sent,
                          msg->DataSize);
            break;
        }
        CanFrame frame = FrameFromRecord(msg);
        // The echo is queued before the reply to the same frame.
        if (g_sim.scenario.transmitEcho) {
            BusEcho(&g_sim.bus, &frame, now);
        }
        EcuReply replies[kMaxReplies];
        // xorshift32: a fixed sequence of draws for the jitter lines.
        g_sim.jitterState ^= g_sim.jitterState << 13;
        // One draw is made per accepted record, answered or not, so the sequence depends on the
        // number of records and not on what the ECU makes of them.
        g_sim.jitterState ^= g_sim.jitterState >> 17;
        g_sim.jitterState ^= g_sim.jitterState << 5;
        // The time goes in as milliseconds with a fraction, unlike the whole milliseconds of the
        // outage windows.
        int count = AnswerRequest(&g_sim.scenario, &frame, static_cast<double>(now) / 1000, replies,
                                  g_sim.jitterState);
        // Requests without an answer don't count. With dropEvery at 4, the 4th and 8th answered
        // requests lose all their replies, held ones included.
        if (count > 0 && g_sim.scenario.dropEvery > 0 &&
            ++g_sim.answeredRequests % g_sim.scenario.dropEvery == 0) {
            count = 0; // the reply is lost on its way
        }
        for (int i = 0; i < count; ++i) {
            if (replies[i].fromNextWrite) {
                // A request's first reply discards what an earlier request left waiting; the ones
                // after it are added.
                if (i == 0) {
                    g_sim.heldForWriteCount = 0;
                }
                g_sim.heldForWrite[g_sim.heldForWriteCount++] = replies[i];
            } else if (replies[i].fromNextRead) {
                // Only the latest request's replies wait; older ones are lost.
                if (i == 0) {
                    g_sim.heldCount = 0;
                }
                g_sim.held[g_sim.heldCount++] = replies[i];
            } else {
                // Delays count from the start of the write, the same moment for all the records of
                // the call.
                BusTransmit(&g_sim.bus, &replies[i].frame, now + replies[i].delayUs);
            }
        }
    }
    // A bad record's error takes precedence over the full buffer.
    if (status == 0 && asked > taken) {
        status =
            Fail(ERR_BUFFER_FULL, "%lu messages: the buffer takes %lu per call", asked, kTxPerCall);
    }
    *pNumMsgs = ReportedCount(g_sim.scenario.writeCount, sent, asked);
    TraceAppend(&call->results, "num=%lu", *pNumMsgs);
    return status;
}

// A filter may cover fewer bytes than the identifier, so the lower limit is 1 here, where a sent
// record needs 4.
bool ValidFilterRecord(const PASSTHRU_MSG *msg) {
    return msg->DataSize >= 1 && msg->DataSize <= kRecordBytes;
}

// The flow-control record is traced by the entry point but not passed on, as the one filter type
// that would use it is refused.
long StartMsgFilter(Call *call, unsigned long channelId, unsigned long filterType,
                    const PASSTHRU_MSG *mask, const PASSTHRU_MSG *pattern,
                    unsigned long *pFilterID) {
    long status = CheckChannel(channelId);
    if (status != 0) {
        return status;
    }
    if (mask == nullptr || pattern == nullptr || pFilterID == nullptr) {
        return Fail(ERR_NULL_PARAMETER, "PassThruStartMsgFilter: a pointer is null");
    }
    if (filterType != PASS_FILTER && filterType != BLOCK_FILTER) {
        return Fail(ERR_FAILED, "filter type %lu: a CAN channel takes pass and block filters",
                    filterType);
    }
    if (mask->ProtocolID != CAN || pattern->ProtocolID != CAN) {
        return Fail(ERR_MSG_PROTOCOL_ID, "mask and pattern must be CAN records");
    }
    // The pattern needs no range check of its own, since its size must equal the mask's.
    if (!ValidFilterRecord(mask) || mask->DataSize != pattern->DataSize) {
        return Fail(ERR_INVALID_MSG, "mask and pattern need the same size, 1 to 12 bytes");
    }
    if (g_sim.failedFilters < g_sim.scenario.filterFailures) {
        ++g_sim.failedFilters;
        return Fail(g_sim.scenario.filterStatus, "filter failure %lu of the scenario",
                    static_cast<unsigned long>(g_sim.failedFilters));
    }
    // Frames already due are dealt with under the filters that stood until now; the new one
    // applies from here on.
    BusAdvance(&g_sim.bus, &g_sim.scenario, RunMicroseconds());
    // A local, so the caller's id stays untouched when the filter table is full.
    unsigned long id;
    if (BusAddFilter(&g_sim.bus, filterType, mask->Data, pattern->Data,
                     static_cast<int>(mask->DataSize), &id) != 0) {
        return Fail(ERR_EXCEEDED_LIMIT, "all %d filters are in use", kMaxFilters);
    }
    *pFilterID = id;
    TraceAppend(&call->results, "id=%lu", id);
    return STATUS_NOERROR;
}

long Ioctl(Call *call, unsigned long channelId, unsigned long ioctlId, void *pOutput) {
    long status = CheckCable();
    if (status != 0) {
        return status;
    }
    switch (ioctlId) {
    case READ_VBATT:
        // Takes the device id 1 or the channel id 2, as long as that one is open. Any other id
        // gives the device error, even if a channel was meant.
        if (!(g_sim.deviceOpen && channelId == kDeviceId) &&
            !(g_sim.channelOpen && channelId == kChannelId)) {
            return Fail(ERR_INVALID_DEVICE_ID, "no open device or channel %lu", channelId);
        }
        if (pOutput == nullptr) {
            return Fail(ERR_NULL_PARAMETER, "READ_VBATT: pOutput is null");
        }
        *static_cast<unsigned long *>(pOutput) = kBatteryMillivolts;
        TraceAppend(&call->results, "vbatt=%lu", kBatteryMillivolts);
        return STATUS_NOERROR;
    // These succeed without doing anything, but still need a valid channel.
    case CLEAR_TX_BUFFER:
    case CLEAR_PERIODIC_MSGS:
        // Frames go on the bus at once and there are no periodic messages.
        return CheckChannel(channelId);
    case CLEAR_RX_BUFFER:
    case CLEAR_MSG_FILTERS:
        status = CheckChannel(channelId);
        if (status != 0) {
            return status;
        }
        // Frames due so far meet the buffer or filters they found.
        BusAdvance(&g_sim.bus, &g_sim.scenario, RunMicroseconds());
        if (ioctlId == CLEAR_RX_BUFFER) {
            BusClearReceived(&g_sim.bus);
        } else {
            BusClearFilters(&g_sim.bus);
        }
        return STATUS_NOERROR;
    // Refused without a look at the id, so a bad id with an unknown ioctl reports the ioctl.
    default:
        return Fail(ERR_NOT_SUPPORTED, "ioctl 0x%02lX is not modelled", ioctlId);
    }
}

// Answers for the entry points that do nothing. An unplugged cable still comes first; ids and
// pointers are not checked.
long NotModelled(const char *name) {
    long status = CheckCable();
    return status != 0 ? status : Fail(ERR_NOT_SUPPORTED, "%s is not modelled", name);
}

} // namespace

extern "C" {

VECU_EXPORT long J2534_API PassThruOpen(void *pName, unsigned long *pDeviceID) {
    Call call;
    BeginCall(&call, "PassThruOpen");
    // The scenario is read again only while no device is open, since a new run would pull the
    // state from under an open one. On the first call of all BeginCall has just read it, and the
    // second reading finds the same key and changes nothing.
    if (!g_sim.deviceOpen) {
        LoadScenario();
    }
    if (pName == nullptr) {
        TraceAppend(&call.args, "name=null");
    } else {
        TraceAppend(&call.args, "name=");
        TraceAppendQuoted(&call.args, static_cast<const char *>(pName), kNameShown);
    }
    // The inner call runs before EndCall's body, so its results are in place when the line is
    // written.
    return EndCall(&call, OpenDevice(&call, pDeviceID));
}

VECU_EXPORT long J2534_API PassThruClose(unsigned long DeviceID) {
    Call call;
    BeginCall(&call, "PassThruClose");
    TraceAppend(&call.args, "dev=%lu", DeviceID);
    // The status is returned even when the device is closed because of an unplug: the caller sees
    // the error, yet the next open can read the scenario again.
    long status = CheckDevice(DeviceID);
    // An unplugged device is gone all the same.
    if (status == 0 || g_sim.pulled) {
        CloseDevice();
    }
    return EndCall(&call, status);
}

VECU_EXPORT long J2534_API PassThruConnect(unsigned long DeviceID, unsigned long ProtocolID,
                                           unsigned long Flags, unsigned long BaudRate,
                                           unsigned long *pChannelID) {
    Call call;
    BeginCall(&call, "PassThruConnect");
    TraceAppend(&call.args, "dev=%lu proto=%lu flags=0x%lX baud=%lu", DeviceID, ProtocolID, Flags,
                BaudRate);
    return EndCall(&call, Connect(&call, DeviceID, ProtocolID, BaudRate, pChannelID));
}

VECU_EXPORT long J2534_API PassThruDisconnect(unsigned long ChannelID) {
    Call call;
    BeginCall(&call, "PassThruDisconnect");
    TraceAppend(&call.args, "ch=%lu", ChannelID);
    // As in PassThruClose, an unplugged channel is closed although the call reports the failure.
    long status = CheckChannel(ChannelID);
    if (status == 0 || g_sim.pulled) {
        CloseChannel();
    }
    return EndCall(&call, status);
}

VECU_EXPORT long J2534_API PassThruReadMsgs(unsigned long ChannelID, PASSTHRU_MSG *pMsg,
                                            unsigned long *pNumMsgs, unsigned long Timeout) {
    Call call;
    BeginCall(&call, "PassThruReadMsgs");
    TraceAppend(&call.args, "ch=%lu", ChannelID);
    // Shows the count asked for; the one handed back appears among the results.
    AppendCount(&call.args, "num", pNumMsgs);
    TraceAppend(&call.args, " timeout=%lu%s", Timeout, pMsg == nullptr ? " msgs=null" : "");
    return EndCall(&call, ReadMsgs(&call, ChannelID, pMsg, pNumMsgs, Timeout));
}

VECU_EXPORT long J2534_API PassThruWriteMsgs(unsigned long ChannelID, PASSTHRU_MSG *pMsg,
                                             unsigned long *pNumMsgs, unsigned long Timeout) {
    Call call;
    BeginCall(&call, "PassThruWriteMsgs");
    TraceAppend(&call.args, "ch=%lu", ChannelID);
    AppendCount(&call.args, "num", pNumMsgs);
    TraceAppend(&call.args, " timeout=%lu%s", Timeout, pMsg == nullptr ? " msgs=null" : "");
    return EndCall(&call, WriteMsgs(&call, ChannelID, pMsg, pNumMsgs));
}

VECU_EXPORT long J2534_API PassThruStartPeriodicMsg(unsigned long ChannelID, PASSTHRU_MSG *pMsg,
                                                    unsigned long *pMsgID,
                                                    unsigned long TimeInterval) {
    Call call;
    BeginCall(&call, "PassThruStartPeriodicMsg");
    TraceAppend(&call.args, "ch=%lu interval=%lu msg=", ChannelID, TimeInterval);
    // The flags are read before TraceAppendRecord can test for null, so the null test is needed
    // here too.
    TraceAppendRecord(&call.args, pMsg, pMsg != nullptr ? pMsg->TxFlags : 0);
    (void)pMsgID;
    return EndCall(&call, NotModelled(call.name));
}

VECU_EXPORT long J2534_API PassThruStopPeriodicMsg(unsigned long ChannelID, unsigned long MsgID) {
    Call call;
    BeginCall(&call, "PassThruStopPeriodicMsg");
    TraceAppend(&call.args, "ch=%lu id=%lu", ChannelID, MsgID);
    return EndCall(&call, NotModelled(call.name));
}

VECU_EXPORT long J2534_API PassThruStartMsgFilter(unsigned long ChannelID, unsigned long FilterType,
                                                  PASSTHRU_MSG *pMaskMsg, PASSTHRU_MSG *pPatternMsg,
                                                  PASSTHRU_MSG *pFlowControlMsg,
                                                  unsigned long *pFilterID) {
    Call call;
    BeginCall(&call, "PassThruStartMsgFilter");
    TraceAppend(&call.args, "ch=%lu type=%lu mask=", ChannelID, FilterType);
    TraceAppendRecord(&call.args, pMaskMsg, pMaskMsg != nullptr ? pMaskMsg->TxFlags : 0);
    TraceAppend(&call.args, " pattern=");
    TraceAppendRecord(&call.args, pPatternMsg, pPatternMsg != nullptr ? pPatternMsg->TxFlags : 0);
    TraceAppend(&call.args, " fc=");
    TraceAppendRecord(&call.args, pFlowControlMsg,
                      pFlowControlMsg != nullptr ? pFlowControlMsg->TxFlags : 0);
    return EndCall(&call,
                   StartMsgFilter(&call, ChannelID, FilterType, pMaskMsg, pPatternMsg, pFilterID));
}

VECU_EXPORT long J2534_API PassThruStopMsgFilter(unsigned long ChannelID, unsigned long FilterID) {
    Call call;
    BeginCall(&call, "PassThruStopMsgFilter");
    TraceAppend(&call.args, "ch=%lu id=%lu", ChannelID, FilterID);
    long status = CheckChannel(ChannelID);
    if (status == 0) {
        // Frames due before the removal still meet this filter.
        BusAdvance(&g_sim.bus, &g_sim.scenario, RunMicroseconds());
        if (BusRemoveFilter(&g_sim.bus, FilterID) != 0) {
            status = Fail(ERR_INVALID_FILTER_ID, "no filter %lu", FilterID);
        }
    }
    return EndCall(&call, status);
}

VECU_EXPORT long J2534_API PassThruSetProgrammingVoltage(unsigned long DeviceID,
                                                         unsigned long PinNumber,
                                                         unsigned long Voltage) {
    Call call;
    BeginCall(&call, "PassThruSetProgrammingVoltage");
    TraceAppend(&call.args, "dev=%lu pin=%lu voltage=%lu", DeviceID, PinNumber, Voltage);
    return EndCall(&call, NotModelled(call.name));
}

VECU_EXPORT long J2534_API PassThruReadVersion(unsigned long DeviceID, char *pFirmwareVersion,
                                               char *pDllVersion, char *pApiVersion) {
    Call call;
    BeginCall(&call, "PassThruReadVersion");
    TraceAppend(&call.args, "dev=%lu", DeviceID);
    long status = CheckDevice(DeviceID);
    // The three buffers are tested together before the first copy, so a failing call writes to
    // none of them.
    if (status == 0 &&
        (pFirmwareVersion == nullptr || pDllVersion == nullptr || pApiVersion == nullptr)) {
        status = Fail(ERR_NULL_PARAMETER, "PassThruReadVersion: a buffer is null");
    }
    if (status == 0) {
        CopyText(pFirmwareVersion, kFirmwareVersion);
        CopyText(pDllVersion, kDllVersion);
        CopyText(pApiVersion, kApiVersion);
        TraceAppend(&call.results, "fw=\"%s\" dll=\"%s\" api=\"%s\"", kFirmwareVersion, kDllVersion,
                    kApiVersion);
    }
    return EndCall(&call, status);
}

VECU_EXPORT long J2534_API PassThruGetLastError(char *pErrorDescription) {
    Call call;
    BeginCall(&call, "PassThruGetLastError");
    // Leaves the last error as it is, even when failing itself.
    if (pErrorDescription == nullptr) {
        return EndCall(&call, ERR_NULL_PARAMETER);
    }
    // Empty until something has failed in the run, because a new run clears the text.
    CopyText(pErrorDescription, g_sim.lastError);
    TraceAppend(&call.results, "text=");
    TraceAppendQuoted(&call.results, g_sim.lastError, kTextCapacity);
    return EndCall(&call, STATUS_NOERROR);
}

VECU_EXPORT long J2534_API PassThruIoctl(unsigned long ChannelID, unsigned long IoctlID,
                                         void *pInput, void *pOutput) {
    Call call;
    BeginCall(&call, "PassThruIoctl");
    // Pointers are shown as "null" or "set": addresses would differ from run to run and make
    // traces hard to compare.
    TraceAppend(&call.args, "ch=%lu ioctl=0x%02lX in=%s out=%s", ChannelID, IoctlID,
                pInput == nullptr ? "null" : "set", pOutput == nullptr ? "null" : "set");
    return EndCall(&call, Ioctl(&call, ChannelID, IoctlID, pOutput));
}

} // extern "C"

// The definitions must keep the logger's entry-point types.
static_assert(std::is_same<decltype(&PassThruOpen), PTOPEN>::value, "PassThruOpen");
// Callers reach these functions by name through pointers of the PT types. A changed parameter or
// calling convention would otherwise show up only as a broken call at run time; here it stops the
// build.
static_assert(std::is_same<decltype(&PassThruClose), PTCLOSE>::value, "PassThruClose");
static_assert(std::is_same<decltype(&PassThruConnect), PTCONNECT>::value, "PassThruConnect");
static_assert(std::is_same<decltype(&PassThruDisconnect), PTDISCONNECT>::value,
              "PassThruDisconnect");
static_assert(std::is_same<decltype(&PassThruReadMsgs), PTREADMSGS>::value, "PassThruReadMsgs");
static_assert(std::is_same<decltype(&PassThruWriteMsgs), PTWRITEMSGS>::value, "PassThruWriteMsgs");
static_assert(std::is_same<decltype(&PassThruStartPeriodicMsg), PTSTARTPERIODICMSG>::value,
              "PassThruStartPeriodicMsg");
static_assert(std::is_same<decltype(&PassThruStopPeriodicMsg), PTSTOPPERIODICMSG>::value,
              "PassThruStopPeriodicMsg");
static_assert(std::is_same<decltype(&PassThruStartMsgFilter), PTSTARTMSGFILTER>::value,
              "PassThruStartMsgFilter");
static_assert(std::is_same<decltype(&PassThruStopMsgFilter), PTSTOPMSGFILTER>::value,
              "PassThruStopMsgFilter");
static_assert(
    std::is_same<decltype(&PassThruSetProgrammingVoltage), PTSETPROGRAMMINGVOLTAGE>::value,
    "PassThruSetProgrammingVoltage");
static_assert(std::is_same<decltype(&PassThruReadVersion), PTREADVERSION>::value,
              "PassThruReadVersion");
static_assert(std::is_same<decltype(&PassThruGetLastError), PTGETLASTERROR>::value,
              "PassThruGetLastError");
static_assert(std::is_same<decltype(&PassThruIoctl), PTIOCTL>::value, "PassThruIoctl");
