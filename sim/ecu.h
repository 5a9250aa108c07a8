// The simulated ECU: its memory as the scenario describes it, and its answer
// to a frame on the bus.
#pragma once

#include "scenario.h"

const uint32_t kEcuRequestId = 0x7E0;
const uint32_t kEcuReplyId = 0x7E8;
const uint8_t kReadMemoryService = 0x23;
const uint8_t kNegativeResponse = 0x7F;
// A single frame carries the positive response byte and up to six bytes.
const int kMaxReadSize = 6;
const int kMaxReplies = 2;

struct CanFrame {
    uint32_t id;
    uint8_t length; // data bytes, 0 to 8
    uint8_t data[8];
};

struct EcuReply {
    CanFrame frame;
    int64_t delayUs; // after the request
    // delayUs counts from the start of the next read instead: the reply is
    // sure to miss the read that follows its request, however late that read
    // begins.
    bool fromNextRead;
    // delayUs counts from the next write instead (a reply so late that it
    // meets the next request).
    bool fromNextWrite;
};

// The entry's value tMs into the run, rounded and limited to its width.
uint32_t SignalValue(const MemoryEntry *entry, double tMs);

// Copies size bytes from address on into out. 0, or -1 when one of them is
// not in the memory map.
int ReadEcuMemory(const Scenario *scenario, uint32_t address, int size, double tMs, uint8_t *out);

// The frames that the ECU sends in answer to request, tMs into the run, with
// their delays; returns how many (none for frames not meant for it).
// jitterDraw is a number drawn for this request, 0 to 2^32-1: it picks the
// address's jitter.
int AnswerRequest(const Scenario *scenario, const CanFrame *request, double tMs, EcuReply *replies,
                  uint32_t jitterDraw = 0);
