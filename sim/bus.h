// The receive side of the CAN channel: frames in flight on the bus, the
// message filters and the receive queue. Time-driven: every frame carries its
// arrival time and is delivered once the clock has passed it (BusAdvance), so
// no thread runs behind the caller's back. Times are microseconds since the
// run began.
#pragma once

#include "ecu.h"

const int kMaxFilters = 10;
const int kInFlightCapacity = 256;
const int kRxCapacity = 256;
// A received record: four identifier bytes and eight data bytes.
const int kRecordBytes = 12;

struct MsgFilter {
    unsigned long id;
    unsigned long type; // PASS_FILTER or BLOCK_FILTER
    int size;           // bytes of mask and pattern compared, 1 to kRecordBytes
    uint8_t mask[kRecordBytes];
    uint8_t pattern[kRecordBytes];
};

struct TimedFrame {
    CanFrame frame;
    int64_t timeUs;
    uint64_t order;         // keeps frames due at the same time in sending order
    unsigned long rxStatus; // of the received record: TX_MSG_TYPE for an echo
};

struct Bus {
    MsgFilter filters[kMaxFilters];
    int filterCount;
    unsigned long nextFilterId;
    TimedFrame inFlight[kInFlightCapacity];
    int inFlightCount;
    uint64_t nextOrder;
    TimedFrame rx[kRxCapacity];
    int rxFirst;
    int rxCount;
    int64_t broadcastDueUs[kMaxBroadcasts];
};

// Empties the bus for a newly connected channel; broadcasts start one period
// after nowUs.
void BusReset(Bus *bus, const Scenario *scenario, int64_t nowUs);

// Puts a frame on the bus, arriving at arrivalUs. 0, or -1 when the bus holds
// too many frames and this one is lost.
int BusTransmit(Bus *bus, const CanFrame *frame, int64_t arrivalUs);

// Delivers, in time order, every frame due by nowUs (replies and broadcasts)
// through the filters as they stand now into the receive queue. Frames that
// no filter passes, or that find the queue full, are lost.
void BusAdvance(Bus *bus, const Scenario *scenario, int64_t nowUs);

// When the next frame arrives, or INT64_MAX when none is coming.
int64_t BusNextArrival(const Bus *bus, const Scenario *scenario);

// Puts a copy of a frame just sent into the receive queue, marked as sent
// (TX_MSG_TYPE), as a driver's transmit echo. It does not go through the
// filters, as a transmit indication does not. 0, or -1 when the queue is full.
int BusEcho(Bus *bus, const CanFrame *frame, int64_t timeUs);

// Takes the oldest received frame. 0, or -1 when the queue is empty.
int BusReceive(Bus *bus, TimedFrame *frame);

void BusClearReceived(Bus *bus);

// Adds a filter and gives its id. 0, or -1 when all kMaxFilters are in use.
int BusAddFilter(Bus *bus, unsigned long type, const uint8_t *mask, const uint8_t *pattern,
                 int size, unsigned long *id);

// 0, or -1 for an unknown id.
int BusRemoveFilter(Bus *bus, unsigned long id);

void BusClearFilters(Bus *bus);

// Whether the filters let the frame in: at least one pass filter matches and
// no block filter does. Without a pass filter nothing comes in.
bool BusAccepts(const Bus *bus, const CanFrame *frame);

// The record bytes a filter compares: identifier most significant first,
// then the data bytes (zeros past the frame's length).
void FrameRecordBytes(const CanFrame *frame, uint8_t *bytes);
