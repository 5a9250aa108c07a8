// The scenario: what the simulated cable and ECU do. Read from vecu.txt in the
// working directory, or the built-in demo engine when there is no such file.
// sim/README.md describes the file's lines.
#pragma once

#include <stddef.h>
#include <stdint.h>

const int kMaxMemoryEntries = 64;
const int kMaxAddressQuirks = 64;
const int kMaxBroadcasts = 8;
const int kMaxWarnings = 16;
const size_t kWarningCapacity = 200;
const size_t kTracePathCapacity = 260;
const size_t kBroadcastBytes = 8;

// A count that never runs out: "always" in the file.
const uint32_t kAlways = 0xFFFFFFFFu;

enum SignalShape { kShapeConst, kShapeRamp, kShapeSine, kShapeTriangle };

// A value of 1, 2 or 4 bytes, stored most significant byte first from address
// on. Memory is byte-addressed: a read covering several entries takes each
// byte from the entry that holds it.
struct MemoryEntry {
    uint32_t address;
    int width;
    SignalShape shape;
    uint32_t low;      // const: the value; ramp: start; sine, triangle: minimum
    uint32_t high;     // ramp: end; sine, triangle: maximum
    uint32_t periodMs; // ramp: duration; sine, triangle: period
};

// How the ECU departs from a plain answer to a read at one request address.
struct AddressQuirk {
    uint32_t address;
    bool noReply;
    int negativeCode; // -1: none
    int lengthByte;   // -1: the true length, 1 + size
    uint32_t lateMs;
    bool lateFromRead;  // lateMs counts from the start of the next read, not the request
    bool lateFromWrite; // lateMs counts from the next write (the next request)
    bool twice;
    uint32_t jitterMs;  // up to this much more delay, drawn per request
    uint32_t pendingMs; // 0: none; else 7F 23 78 first, the reply this long after the request
};

// A frame that another ECU sends on its own, every periodMs.
struct Broadcast {
    uint32_t id;
    uint32_t periodMs;
    uint8_t data[kBroadcastBytes];
};

// What ReadMsgs or WriteMsgs reports in *pNumMsgs.
enum CountReport { kCountTrue, kCountOneMore, kCountMax };

struct Scenario {
    bool fromFile;
    MemoryEntry memory[kMaxMemoryEntries];
    int memoryCount;
    AddressQuirk quirks[kMaxAddressQuirks];
    int quirkCount;
    Broadcast broadcasts[kMaxBroadcasts];
    int broadcastCount;
    uint32_t latencyMs;
    bool returnEarly;
    bool transmitEcho; // a copy of every frame written arrives first, RxStatus TX_MSG_TYPE
    uint32_t absentOpens;
    uint32_t connectFailures;
    long connectStatus;
    uint32_t filterFailures;
    long filterStatus;
    bool pullsCable;
    uint32_t pullAfterWrites;
    CountReport readCount;
    CountReport writeCount;
    bool ignoresFilters;    // every frame on the bus reaches the receive queue
    uint32_t readFailEvery; // every Nth ReadMsgs fails; 0: none
    long readFailStatus;    // with this status
    bool readFailRecords;   // handing back what it took (else nothing, queue untouched)
    uint32_t overflowEvery; // every Nth ReadMsgs says ERR_BUFFER_OVERFLOW; 0: none
    uint32_t outageFromMs;  // reads fail from here...
    uint32_t outageForMs;   // ...for this long; 0: no outage
    long outageStatus;
    uint32_t silentFromMs; // the ECU answers no request from here...
    uint32_t silentForMs;  // ...for this long; 0: never silent
    uint32_t dropEvery;    // the ECU leaves every Nth request it would answer unanswered
    // Writes fail with writeOutageStatus, sending nothing, and reads wait out
    // their timeout and hand back nothing (ERR_BUFFER_EMPTY), from here...
    uint32_t writeOutageFromMs;
    uint32_t writeOutageForMs; // ...for this long; 0: no outage
    long writeOutageStatus;
    char tracePath[kTracePathCapacity]; // empty: no trace
    // The first kMaxWarnings complaints about the file's lines; warningCount
    // counts them all.
    char warnings[kMaxWarnings][kWarningCapacity];
    int warningCount;
};

// Whether tMs lies within forMs of fromMs; a window of 0 ms holds nothing.
bool InWindow(uint32_t fromMs, uint32_t forMs, double tMs);

// What a scenario file starts from: an ECU with no memory that answers after
// 1 ms, conforming reads, no faults.
void SetConformingDefaults(Scenario *scenario);

// Adds the demo engine's memory map. 0, or -1 when it does not fit.
int AddDemoEngine(Scenario *scenario);

// The scenario used when there is no file: the demo engine with return-early
// reads. No broadcasts: the demo shows what the engine holds, whatever filter
// the logger sets.
void SetBuiltInScenario(Scenario *scenario);

// Builds the scenario from a file's text. Lines that cannot be used are
// skipped and recorded as warnings, prefixed with fileName and line number.
void ParseScenario(const char *text, size_t length, const char *fileName, Scenario *scenario);

// Records a warning (kept while there is room, always counted).
void AddScenarioWarning(Scenario *scenario, const char *text);

// The quirk for a request address, or null.
const AddressQuirk *FindAddressQuirk(const Scenario *scenario, uint32_t address);
