/*
 * Models what a CAN channel takes in, driven purely by the times that the caller passes.
 * BusTransmit and the broadcast due times hold what is still to come; BusAdvance merges the two in
 * time order and moves what is due, through the filters, into a ring queue that BusReceive
 * empties. The caller owns the Bus and must run BusReset before the other calls, then BusAdvance
 * before it reads, since BusReceive looks at the queue alone. Filters are applied at delivery, so
 * one added after a frame was sent still decides over it.
 */
#include "bus.h"

#include <stdint.h>
#include <string.h>

#include "j2534/j2534.h"

namespace {

// After a long gap between calls only this many periods of a broadcast are
// replayed; older frames would have overflowed the receive queue anyway.
const int64_t kMaxBroadcastBacklog = kRxCapacity;

// Both sides are masked, so pattern bits outside the mask have no say. With mask FF FF FF FF and
// pattern 00 00 07 E8, size 4, identifier 0x7E8 matches whatever its data bytes are.
bool FilterMatches(const MsgFilter *filter, const uint8_t *record) {
    for (int i = 0; i < filter->size; ++i) {
        if ((record[i] & filter->mask[i]) != (filter->pattern[i] & filter->mask[i])) {
            return false;
        }
    }
    return true;
}

// Appends a frame to the receive queue. 0, or -1 when the queue is full.
int Enqueue(Bus *bus, const CanFrame *frame, int64_t timeUs, unsigned long rxStatus) {
    if (bus->rxCount >= kRxCapacity) {
        return -1;
    }
    // The free slot lies rxCount past the oldest frame, wrapped: rxFirst 250 with 10 frames queued
    // gives 260 % 256 = slot 4.
    TimedFrame *slot = &bus->rx[(bus->rxFirst + bus->rxCount) % kRxCapacity];
    slot->frame = *frame;
    slot->timeUs = timeUs;
    slot->order = 0;
    slot->rxStatus = rxStatus;
    ++bus->rxCount;
    return 0;
}

// A driver that ignores the filters lets every frame in, as some do.
void Deliver(Bus *bus, const Scenario *scenario, const CanFrame *frame, int64_t timeUs) {
    if (scenario->ignoresFilters || BusAccepts(bus, frame)) {
        Enqueue(bus, frame, timeUs, 0);
    }
}

CanFrame BroadcastFrame(const Broadcast *broadcast) {
    CanFrame frame;
    frame.id = broadcast->id;
    frame.length = 8;
    memcpy(frame.data, broadcast->data, sizeof(frame.data));
    return frame;
}

// The in-flight frame that arrives first (ties: sent first), or -1.
int EarliestInFlight(const Bus *bus) {
    int best = -1;
    for (int i = 0; i < bus->inFlightCount; ++i) {
        const TimedFrame *frame = &bus->inFlight[i];
        if (best < 0 || frame->timeUs < bus->inFlight[best].timeUs ||
            (frame->timeUs == bus->inFlight[best].timeUs &&
             frame->order < bus->inFlight[best].order)) {
            best = i;
        }
    }
    return best;
}

int EarliestBroadcast(const Bus *bus, const Scenario *scenario) {
    int best = -1;
    for (int i = 0; i < scenario->broadcastCount; ++i) {
        if (best < 0 || bus->broadcastDueUs[i] < bus->broadcastDueUs[best]) {
            best = i;
        }
    }
    return best;
}

} // namespace

void BusReset(Bus *bus, const Scenario *scenario, int64_t nowUs) {
    memset(bus, 0, sizeof(*bus));
    bus->nextFilterId = 1;
    for (int i = 0; i < scenario->broadcastCount; ++i) {
        bus->broadcastDueUs[i] =
            nowUs + static_cast<int64_t>(scenario->broadcasts[i].periodMs) * 1000;
    }
}

int BusTransmit(Bus *bus, const CanFrame *frame, int64_t arrivalUs) {
    if (bus->inFlightCount >= kInFlightCapacity) {
        return -1;
    }
    TimedFrame *slot = &bus->inFlight[bus->inFlightCount++];
    slot->frame = *frame;
    slot->timeUs = arrivalUs;
    // Array position can't stand for sending order, because BusAdvance fills a gap with the last
    // element; this number breaks the ties instead.
    slot->order = bus->nextOrder++;
    slot->rxStatus = 0;
    return 0;
}

int BusEcho(Bus *bus, const CanFrame *frame, int64_t timeUs) {
    return Enqueue(bus, frame, timeUs, TX_MSG_TYPE);
}

void BusAdvance(Bus *bus, const Scenario *scenario, int64_t nowUs) {
    for (int i = 0; i < scenario->broadcastCount; ++i) {
        int64_t period = static_cast<int64_t>(scenario->broadcasts[i].periodMs) * 1000;
        int64_t behind = nowUs - bus->broadcastDueUs[i];
        // Jumps ahead by whole periods, which keeps the phase. With a 10 ms period and 10 s
        // behind, 1000 - 256 = 744 periods are skipped and replay starts 256 periods back. The
        // period must not be 0: the division would fail and the loop below would not end.
        if (behind > period * kMaxBroadcastBacklog) {
            bus->broadcastDueUs[i] += (behind / period - kMaxBroadcastBacklog) * period;
        }
    }
    for (;;) {
        int flight = EarliestInFlight(bus);
        int cast = EarliestBroadcast(bus, scenario);
        int64_t flightUs = flight >= 0 ? bus->inFlight[flight].timeUs : INT64_MAX;
        int64_t castUs = cast >= 0 ? bus->broadcastDueUs[cast] : INT64_MAX;
        // A missing source counts as INT64_MAX, so with nothing pending this ends the loop too.
        if (flightUs > nowUs && castUs > nowUs) {
            return;
        }
        // On a tie the reply goes before the broadcast.
        if (flightUs <= castUs) {
            // Copied out first, since the next line overwrites the slot.
            TimedFrame frame = bus->inFlight[flight];
            bus->inFlight[flight] = bus->inFlight[--bus->inFlightCount];
            Deliver(bus, scenario, &frame.frame, frame.timeUs);
        } else {
            CanFrame frame = BroadcastFrame(&scenario->broadcasts[cast]);
            Deliver(bus, scenario, &frame, castUs);
            bus->broadcastDueUs[cast] +=
                static_cast<int64_t>(scenario->broadcasts[cast].periodMs) * 1000;
        }
    }
}

// A lookup that changes nothing. The time may already have passed if BusAdvance has not run, and
// the frame may still be refused by the filters on arrival.
int64_t BusNextArrival(const Bus *bus, const Scenario *scenario) {
    int64_t next = INT64_MAX;
    int flight = EarliestInFlight(bus);
    if (flight >= 0) {
        next = bus->inFlight[flight].timeUs;
    }
    int cast = EarliestBroadcast(bus, scenario);
    if (cast >= 0 && bus->broadcastDueUs[cast] < next) {
        next = bus->broadcastDueUs[cast];
    }
    return next;
}

int BusReceive(Bus *bus, TimedFrame *frame) {
    if (bus->rxCount == 0) {
        return -1;
    }
    *frame = bus->rx[bus->rxFirst];
    bus->rxFirst = (bus->rxFirst + 1) % kRxCapacity;
    --bus->rxCount;
    return 0;
}

void BusClearReceived(Bus *bus) {
    bus->rxFirst = 0;
    bus->rxCount = 0;
}

int BusAddFilter(Bus *bus, unsigned long type, const uint8_t *mask, const uint8_t *pattern,
                 int size, unsigned long *id) {
    if (bus->filterCount >= kMaxFilters || size < 1 || size > kRecordBytes) {
        return -1;
    }
    MsgFilter *filter = &bus->filters[bus->filterCount++];
    memset(filter, 0, sizeof(*filter));
    // Ids only grow until the next BusReset, so the id of a removed filter does not come to name a
    // newer one.
    filter->id = bus->nextFilterId++;
    filter->type = type;
    filter->size = size;
    memcpy(filter->mask, mask, static_cast<size_t>(size));
    memcpy(filter->pattern, pattern, static_cast<size_t>(size));
    *id = filter->id;
    return 0;
}

int BusRemoveFilter(Bus *bus, unsigned long id) {
    for (int i = 0; i < bus->filterCount; ++i) {
        if (bus->filters[i].id == id) {
            // Filling the gap with the last filter changes their order, which the result of
            // BusAccepts does not depend on.
            bus->filters[i] = bus->filters[--bus->filterCount];
            return 0;
        }
    }
    return -1;
}

void BusClearFilters(Bus *bus) {
    bus->filterCount = 0;
}

bool BusAccepts(const Bus *bus, const CanFrame *frame) {
    uint8_t record[kRecordBytes];
    FrameRecordBytes(frame, record);
    bool passed = false;
    for (int i = 0; i < bus->filterCount; ++i) {
        const MsgFilter *filter = &bus->filters[i];
        if (!FilterMatches(filter, record)) {
            continue;
        }
        if (filter->type == BLOCK_FILTER) {
            return false;
        }
        if (filter->type == PASS_FILTER) {
            // No early return here: a later block filter can still refuse the frame.
            passed = true;
        }
    }
    return passed;
}

void FrameRecordBytes(const CanFrame *frame, uint8_t *bytes) {
    bytes[0] = static_cast<uint8_t>(frame->id >> 24);
    bytes[1] = static_cast<uint8_t>(frame->id >> 16);
    bytes[2] = static_cast<uint8_t>(frame->id >> 8);
    bytes[3] = static_cast<uint8_t>(frame->id);
    memset(bytes + 4, 0, 8);
    int length = frame->length > 8 ? 8 : frame->length;
    memcpy(bytes + 4, frame->data, static_cast<size_t>(length));
}
