#include "run/sampling_loop.h"

#include <stdio.h>
#include <string.h>

#include "convert/postfix_expression.h"
#include "platform/platform.h"
#include "run/stop_request.h"

const char kInterfaceLostMessage[] =
    "Error: Lost the OP2.0 cable - the log repeats the last values\n";
const char kInterfaceBackMessage[] = "The OP2.0 cable answers again\n";
const char kEcuSilentMessage[] = "Error: The ECU does not answer - is the ignition on?\n";
const char kEcuBackMessage[] = "The ECU answers again\n";

const char kAddressSilentFormat[] =
    "Error: %s (0x%lX) gets no reply - its column repeats its last value\n";
const char kAddressBackFormat[] = "%s (0x%lX) answers again\n";

namespace {

enum Notice : uint8_t { kNoNotice, kNoticeSilent, kNoticeBack };

// What the row loop keeps across exchanges, beside the watch of the reads.
struct LoopState {
    ReadWatch watch;
    // The parameter whose request is left outstanding while the ECU is
    // silent; its reply, when it comes, is this parameter's.
    LogParameter *owedTo;
    bool anyReply; // a parameter has answered in this run
    // The misses that speak for the ECU: of parameters that answered before
    // (or of any while nothing has answered yet), not named. The silence
    // since the last positive reply is the ECU's only when two different
    // such parameters missed in it (one, when only one is ever polled): one
    // address that never answers, polled alone between the others' rows, is
    // not the ECU.
    bool ecuMissed;
    LogParameter *lastMissed;
    uint32_t ecuMissedAt; // the latest such miss
    bool pairMissed;
    uint32_t pairSince; // the earlier of the latest two such misses of different parameters
    bool onePolled;     // the table has one parameter that is ever due
    uint32_t notices;   // parameters with a notice to tell after the row
    // The ECU's silence reached its two seconds during the row (a row of
    // missed exchanges is long), and a positive reply came after that.
    bool silentSeen;
    bool answeredAfterSilence;
};

void NoteAnswered(LogParameter *parameter, LoopState *state) {
    if (!parameter->missing) {
        return;
    }
    parameter->missing = false;
    if (parameter->notice == kNoticeSilent) {
        // Named and answering within one row: neither is told.
        parameter->notice = kNoNotice;
        parameter->named = false;
    } else if (parameter->named) {
        parameter->named = false;
        parameter->notice = kNoticeBack;
        state->notices += 1;
    }
}

void NoteMissed(LogParameter *parameter, LoopState *state) {
    uint32_t now = state->watch.now;
    if (!parameter->missing) {
        parameter->missing = true;
        parameter->missingSince = now;
    }
    if (parameter->named) {
        return;
    }
    // Named only when the ECU answers others meanwhile; else it is the ECU
    // that is silent.
    // The watch's quietSince is the start of the first exchange after the
    // last positive reply.
    if (state->anyReply && (int32_t)(state->watch.quietSince - parameter->missingSince) > 0 &&
        now - parameter->missingSince >= kEcuSilentAfterMs) {
        parameter->named = true;
        parameter->notice = kNoticeSilent;
        state->notices += 1;
        // Its misses were its own, not the ECU's.
        state->ecuMissed = false;
        state->pairMissed = false;
        state->lastMissed = nullptr;
        return;
    }
    if (parameter->answered || !state->anyReply) {
        if (state->ecuMissed && state->lastMissed != parameter) {
            state->pairMissed = true;
            state->pairSince = state->ecuMissedAt;
        }
        state->ecuMissed = true;
        state->lastMissed = parameter;
        state->ecuMissedAt = now;
    }
}

// Whether the silence since the last positive reply holds the ECU's misses.
bool EcuMissedInSilence(const LoopState *state) {
    uint32_t quietSince = state->watch.quietSince;
    if (!state->ecuMissed || (int32_t)(state->ecuMissedAt - quietSince) < 0) {
        return false;
    }
    return state->onePolled || (state->pairMissed && (int32_t)(state->pairSince - quietSince) >= 0);
}

} // namespace

// What a reply means beyond its value: the first of its parameter, one that
// ends its parameter's misses, one that ends a silence.
static void NoteReply(LogParameter *owner, LoopState *state) {
    if (owner != nullptr) {
        if (!owner->answered) {
            owner->answered = true;
            state->anyReply = true;
        }
        if (owner->missing) {
            NoteAnswered(owner, state);
        }
    }
    // A reply that ends two seconds of silence within its own exchange (a
    // long late wait): the silence is told all the same.
    if (state->ecuMissed && !state->silentSeen &&
        state->watch.now - state->watch.quietSince >= kEcuSilentAfterMs &&
        EcuMissedInSilence(state)) {
        state->silentSeen = true;
    }
    if (state->silentSeen) {
        state->answeredAfterSilence = true;
    }
}

// An exchange other than a parameter's own reply in a settled run.
static void NoteOtherOutcome(const ExchangeResult *result, LogParameter *parameter,
                             LoopState *state) {
    if (result->replied) {
        // A reply to a request left outstanding is its parameter's.
        LogParameter *owner = state->owedTo;
        if (owner != nullptr) {
            owner->lastValue = EvaluateExpression(owner->expression, (double)result->rawValue);
        }
        NoteReply(owner, state);
    } else if (result->missed) {
        NoteMissed(parameter, state);
        if (EcuSilentFor(&state->watch, kEcuSilentAfterMs) && EcuMissedInSilence(state)) {
            state->silentSeen = true;
        }
    }
    if (result->leftOutstanding) {
        state->owedTo = parameter;
    }
}

// The exchange and the conversion of its reply, inlined into the loop: the
// exported ExchangeReadRequest, in position-independent code, would be a
// call per exchange. A parameter's own reply in a run without misses is the
// short way.
static inline void PollParameter(const PassThruApi *api, unsigned long channelId,
                                 LogParameter *parameter, ReceiveArea *area, LoopState *state) {
    ExchangeResult result;
    RunReadExchange(api, channelId, &parameter->readRequest, area, &state->watch, &result);
    if (result.replied && !result.forEarlier) {
        parameter->lastValue = EvaluateExpression(parameter->expression, (double)result.rawValue);
        if (!parameter->answered || parameter->missing || state->ecuMissed) {
            NoteReply(parameter, state);
        }
        return;
    }
    NoteOtherOutcome(&result, parameter, state);
}

int ExchangeReadRequest(const PassThruApi *api, unsigned long channelId, LogParameter *parameter,
                        ReceiveArea *area, ReadWatch *watch) {
    ExchangeResult result;
    RunReadExchange(api, channelId, &parameter->readRequest, area, watch, &result);
    // Without the loop's state a reply to an earlier request has no owner.
    if (result.replied && !result.forEarlier) {
        parameter->lastValue = EvaluateExpression(parameter->expression, (double)result.rawValue);
    }
    return result.callFailed ? -1 : 0;
}

bool IsParameterDue(uint32_t logId, int32_t rate) {
    uint32_t divisor = (uint32_t)rate;
    return divisor != 0 && logId % divisor == 0;
}

static void Say(const char *message) {
    fputs(message, stdout);
    fflush(stdout);
}

// What the console says about the cable and the ECU, after a row: each state
// once when it begins and once when it ends. The columns meanwhile repeat
// their last values.
struct ChannelReport {
    bool lost;
    bool silent;
};

static void ReportChannel(LoopState *state, bool replied, ChannelReport *report) {
    ReadWatch *watch = &state->watch;
    if (!report->lost && ReadsFailedFor(watch, kInterfaceLostAfterMs)) {
        report->lost = true;
        Say(kInterfaceLostMessage);
    } else if (report->lost && !watch->failing) {
        report->lost = false;
        Say(kInterfaceBackMessage);
    }
    bool answered = replied;
    if (!report->silent && (state->silentSeen || (EcuSilentFor(watch, kEcuSilentAfterMs) &&
                                                  EcuMissedInSilence(state)))) {
        report->silent = true;
        // Named: the exchanges need not wait the whole bound each.
        watch->probing = true;
        Say(kEcuSilentMessage);
        // Only a reply after the silence ends it.
        answered = state->answeredAfterSilence;
    }
    if (report->silent && answered) {
        report->silent = false;
        watch->probing = false;
        Say(kEcuBackMessage);
    }
    state->silentSeen = false;
    state->answeredAfterSilence = false;
}

// The addresses named or answering again in the row just ended.
static void ReportAddresses(ParameterTable *table, LoopState *state) {
    for (uint32_t i = 0; i < table->count && state->notices > 0; i++) {
        LogParameter *parameter = &table->records[i];
        if (parameter->notice == kNoNotice) {
            continue;
        }
        unsigned long address = (unsigned long)((uint32_t)parameter->address & kAddressMax);
        printf(parameter->notice == kNoticeSilent ? kAddressSilentFormat : kAddressBackFormat,
               parameter->name, address);
        parameter->notice = kNoNotice;
        state->notices -= 1;
    }
    state->notices = 0;
    fflush(stdout);
}

int RunSamplingLoop(const PassThruApi *api, unsigned long channelId, ParameterTable *table,
                    LogStream *log, ReceiveArea *area, uint32_t startTick) {
    uint32_t logId = 0;
    LoopState state;
    memset(&state, 0, sizeof state);
    StartReadWatch(&state.watch);
    uint32_t polled = 0;
    for (uint32_t i = 0; i < table->count; i++) {
        polled += table->records[i].rate != 0 ? 1 : 0;
    }
    state.onePolled = polled == 1;
    ChannelReport report = {false, false};
    do {
        logId += 1;
        uint32_t now = TickMilliseconds();
        // The rows so far reach the file at least every 250 ms, so that a
        // power cut at a slow pace costs no more than that, and a reader that
        // follows the log sees them soon.
        WriteLogRowsEvery(log, now, kLogWriteIntervalMs);
        if (log->failed) {
            return -1;
        }
        BeginLogRow(log, logId, (double)(now - startTick) / 1000.0, logId % kEchoDivisor == 0);
        bool replied = false;
        for (uint32_t i = 0; i < table->count; i++) {
            LogParameter *parameter = &table->records[i];
            if (IsParameterDue(logId, parameter->rate)) {
                PollParameter(api, channelId, parameter, area, &state);
                replied = replied || state.watch.replied;
            }
            WriteLogValue(log, parameter->lastValue);
        }
        EndLogRow(log);
        // After the row, so that a message never splits an echoed row.
        ReportChannel(&state, replied, &report);
        if (state.notices > 0) {
            ReportAddresses(table, &state);
        }
        if (log->failed) {
            return -1;
        }
    } while (StopFlag.load() == 0);
    return 0;
}
