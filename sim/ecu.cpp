/*
 * Works out what the simulated ECU sends back for a request frame, without keeping state: the
 * answer depends on the scenario, the time and the drawn number alone. AnswerRequest drops frames
 * the ECU does not react to, checks service and length, then reads memory through ReadEcuMemory,
 * which asks SignalValue for the value of each byte's entry at that moment. Address quirks then
 * change the reply's content, delay or number. Nothing is sent from here; the caller gets up to
 * two frames with delays and must provide room for kMaxReplies.
 */
#include "ecu.h"

#include <math.h>
#include <string.h>

namespace {

const uint8_t kPositiveReadResponse = 0x63;
const uint8_t kServiceNotSupported = 0x11;
const uint8_t kWrongLength = 0x13;
const uint8_t kRequestOutOfRange = 0x31;
const uint8_t kResponsePending = 0x78;
// Single-frame payload of a read request: service, three address bytes, size.
const int kReadRequestLength = 5;
// The second of two replies follows the first this much later.
const int64_t kRepeatGapUs = 1000;
const double kTwoPi = 6.283185307179586;

CanFrame NegativeFrame(uint8_t service, uint8_t code) {
    CanFrame frame;
    memset(&frame, 0, sizeof(frame));
    frame.id = kEcuReplyId;
    frame.length = 8;
    frame.data[0] = 3;
    frame.data[1] = kNegativeResponse;
    frame.data[2] = service;
    frame.data[3] = code;
    return frame;
}

const MemoryEntry *EntryHolding(const Scenario *scenario, uint32_t address) {
    // Later lines override earlier ones where they overlap.
    for (int i = scenario->memoryCount - 1; i >= 0; --i) {
        const MemoryEntry *entry = &scenario->memory[i];
        // Subtracting after the comparison avoids a sum that could wrap: for an entry at 0x1A2 of
        // width 2, 0x1A3 gives 1 < 2 and 0x1A4 gives 2, which is outside.
        if (address >= entry->address &&
            address - entry->address < static_cast<uint32_t>(entry->width)) {
            return entry;
        }
    }
    return nullptr;
}

} // namespace

uint32_t SignalValue(const MemoryEntry *entry, double tMs) {
    double low = entry->low;
    double high = entry->high;
    double period = entry->periodMs > 0 ? entry->periodMs : 1;
    double value = low;
    if (tMs < 0) {
        tMs = 0;
    }
    switch (entry->shape) {
    case kShapeConst:
        break;
    case kShapeRamp:
        // Runs once and then holds: from 55 to 130 over 120000 ms, 60000 ms gives 92.5, rounded
        // below to 93. A start above the end gives a falling ramp.
        value = tMs >= period ? high : low + (high - low) * tMs / period;
        break;
    case kShapeSine:
        // Starts at the minimum, peaks half a period later.
        value = (low + high) / 2 - (high - low) / 2 * cos(kTwoPi * tMs / period);
        break;
    case kShapeTriangle: {
        // The phase runs from 0 up to 1, with the value rising in the first half: for 20 to 230
        // over 20000 ms, both 5000 ms and 15000 ms give 125.
        double phase = fmod(tMs, period) / period;
        value =
            phase < 0.5 ? low + (high - low) * 2 * phase : high - (high - low) * 2 * (phase - 0.5);
        break;
    }
    }
    // Width 4 is handled apart because shifting a 32-bit 1 by 32 is undefined.
    double max =
        entry->width >= 4 ? 4294967295.0 : static_cast<double>((1u << (8 * entry->width)) - 1);
    if (value < 0) {
        value = 0;
    }
    if (value > max) {
        value = max;
    }
    return static_cast<uint32_t>(value + 0.5 > max ? max : value + 0.5);
}

int ReadEcuMemory(const Scenario *scenario, uint32_t address, int size, double tMs, uint8_t *out) {
    for (int i = 0; i < size; ++i) {
        uint32_t byteAddress = address + static_cast<uint32_t>(i);
        const MemoryEntry *entry = EntryHolding(scenario, byteAddress);
        if (entry == nullptr) {
            return -1;
        }
        uint32_t value = SignalValue(entry, tMs);
        // Most significant byte first: in a 2-byte entry at 0x1A2, byte 0x1A2 shifts by 8 and
        // 0x1A3 by 0. The entry is looked up per byte, so a read may span neighbouring entries.
        int shift = 8 * (entry->width - 1 - static_cast<int>(byteAddress - entry->address));
        out[i] = static_cast<uint8_t>(value >> shift);
    }
    return 0;
}

int AnswerRequest(const Scenario *scenario, const CanFrame *request, double tMs, EcuReply *replies,
                  uint32_t jitterDraw) {
    if (request->id != kEcuRequestId || request->length < 2) {
        return 0;
    }
    // The ignition off: nothing answers.
    if (InWindow(scenario->silentFromMs, scenario->silentForMs, tMs)) {
        return 0;
    }
    // Only single frames whose payload is all there; the ECU ignores others.
    int pci = request->data[0];
    int payload = pci & 0x0F;
    if ((pci & 0xF0) != 0 || payload == 0 || payload > request->length - 1) {
        return 0;
    }
    int64_t delayUs = static_cast<int64_t>(scenario->latencyMs) * 1000;
    uint8_t service = request->data[1];
    if (service != kReadMemoryService) {
        replies[0] = {NegativeFrame(service, kServiceNotSupported), delayUs, false, false};
        return 1;
    }
    // After this check the frame is known to hold at least six bytes, so data[2] to data[5] are
    // present.
    if (payload != kReadRequestLength) {
        replies[0] = {NegativeFrame(service, kWrongLength), delayUs, false, false};
        return 1;
    }
    uint32_t address = static_cast<uint32_t>(request->data[2]) << 16 |
                       static_cast<uint32_t>(request->data[3]) << 8 | request->data[4];
    int size = request->data[5];
    const AddressQuirk *quirk = FindAddressQuirk(scenario, address);
    if (quirk != nullptr && quirk->noReply) {
        return 0;
    }
    CanFrame reply;
    memset(&reply, 0, sizeof(reply));
    reply.id = kEcuReplyId;
    reply.length = 8;
    uint8_t bytes[kMaxReadSize];
    // A forced negative code wins over the memory map, and the length byte below is replaced only
    // in positive replies.
    if (quirk != nullptr && quirk->negativeCode >= 0) {
        reply = NegativeFrame(service, static_cast<uint8_t>(quirk->negativeCode));
    } else if (size >= 1 && size <= kMaxReadSize &&
               ReadEcuMemory(scenario, address, size, tMs, bytes) == 0) {
        // Counts the response byte too: a read of 2 bytes gives 3.
        reply.data[0] = static_cast<uint8_t>(1 + size);
        reply.data[1] = kPositiveReadResponse;
        memcpy(reply.data + 2, bytes, static_cast<size_t>(size));
        if (quirk != nullptr && quirk->lengthByte >= 0) {
            reply.data[0] = static_cast<uint8_t>(quirk->lengthByte);
        }
    } else {
        reply = NegativeFrame(service, kRequestOutOfRange);
    }
    bool fromNextRead = false;
    bool fromNextWrite = false;
    if (quirk != nullptr) {
        delayUs += static_cast<int64_t>(quirk->lateMs) * 1000;
        if (quirk->jitterMs > 0) {
            // Modulo jitterMs + 1 makes the upper limit reachable: jitter 3 and draw 10 add 10 % 4
            // = 2 ms.
            delayUs += static_cast<int64_t>(jitterDraw % (quirk->jitterMs + 1)) * 1000;
        }
        fromNextRead = quirk->lateFromRead;
        fromNextWrite = quirk->lateFromWrite;
        // This also drops the jitter added above.
        if (fromNextWrite) {
            // From the next request on, the latency not counted.
            delayUs = static_cast<int64_t>(quirk->lateMs) * 1000;
        }
    }
    if (quirk != nullptr && quirk->pendingMs > 0) {
        // "Wait": the response pending after the latency, the reply later.
        int64_t latencyUs = static_cast<int64_t>(scenario->latencyMs) * 1000;
        replies[0] = {NegativeFrame(service, kResponsePending), latencyUs, false, false};
        // Counted from the request, not from the pending frame; lateness, jitter and doubling do
        // not apply on this path.
        replies[1] = {reply, static_cast<int64_t>(quirk->pendingMs) * 1000, false, false};
        return 2;
    }
    replies[0] = {reply, delayUs, fromNextRead, fromNextWrite};
    if (quirk != nullptr && quirk->twice) {
        replies[1] = {reply, delayUs + kRepeatGapUs, fromNextRead, fromNextWrite};
        return 2;
    }
    return 1;
}
