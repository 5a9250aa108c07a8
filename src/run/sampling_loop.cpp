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

// The exchange and the conversion of its reply, inlined into the loop: the
// exported ExchangeReadRequest, in position-independent code, would be a
// call per exchange.
static inline int PollParameter(const PassThruApi *api, unsigned long channelId,
                                LogParameter *parameter, ReceiveArea *area, ReadWatch *watch) {
    ExchangeResult result;
    RunReadExchange(api, channelId, &parameter->readRequest, area, watch, &result);
    if (result.replied) {
        parameter->lastValue = EvaluateExpression(parameter->expression, (double)result.rawValue);
    }
    return result.callFailed ? -1 : 0;
}

int ExchangeReadRequest(const PassThruApi *api, unsigned long channelId, LogParameter *parameter,
                        ReceiveArea *area, ReadWatch *watch) {
    return PollParameter(api, channelId, parameter, area, watch);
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

static void ReportChannel(const ReadWatch *watch, bool replied, ChannelReport *report) {
    if (!report->lost && ReadsFailedFor(watch, kInterfaceLostAfterMs)) {
        report->lost = true;
        Say(kInterfaceLostMessage);
    } else if (report->lost && !watch->failing) {
        report->lost = false;
        Say(kInterfaceBackMessage);
    }
    if (!report->silent && EcuSilentFor(watch, kEcuSilentAfterMs)) {
        report->silent = true;
        Say(kEcuSilentMessage);
    } else if (report->silent && replied) {
        report->silent = false;
        Say(kEcuBackMessage);
    }
}

int RunSamplingLoop(const PassThruApi *api, unsigned long channelId, ParameterTable *table,
                    LogStream *log, ReceiveArea *area, uint32_t startTick) {
    uint32_t logId = 0;
    ReadWatch watch;
    StartReadWatch(&watch);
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
                PollParameter(api, channelId, parameter, area, &watch);
                replied = replied || watch.replied;
            }
            WriteLogValue(log, parameter->lastValue);
        }
        EndLogRow(log);
        // After the row, so that a message never splits an echoed row.
        ReportChannel(&watch, replied, &report);
        if (log->failed) {
            return -1;
        }
    } while (StopFlag.load() == 0);
    return 0;
}
