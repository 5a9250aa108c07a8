#include "run/sampling_loop.h"

#include <stdio.h>
#include <string.h>

#include "convert/postfix_expression.h"
#include "passthru/read_memory.h"
#include "platform/platform.h"
#include "run/stop_request.h"

const char kInterfaceLostMessage[] =
    "Error: Lost the OP2.0 cable - the log repeats the last values\n";

// A count from the library, bounded whatever it says.
static unsigned long BoundedCount(unsigned long count, unsigned long limit) {
    return count > limit ? limit : count;
}

// Statuses of a working interface that has nothing (or not enough) to hand
// back; any other failure means the interface is gone.
static bool IsInterfaceLost(long status) {
    return status != STATUS_NOERROR && status != ERR_TIMEOUT && status != ERR_BUFFER_EMPTY;
}

int ExchangeReadRequest(const PassThruApi *api, unsigned long channelId, LogParameter *parameter,
                        ReceiveArea *area) {
    unsigned long count = 1;
    long written =
        api->PassThruWriteMsgs(channelId, &parameter->ReadRequest, &count, kExchangeTimeoutMs);

    // One more than was sent: room for a reply and a stray frame.
    // Bounded before the addition, which would wrap for the largest count.
    count = BoundedCount(count, kReceiveAreaRecords - 1) + 1;
    for (unsigned long i = 0; i < count; i++) {
        memset(&area->records[i], 0, sizeof area->records[i]);
        area->records[i].ProtocolID = CAN;
    }
    unsigned long asked = count;
    // Real time, not the row tick (which tests replace): the wait below is real.
    uint32_t readStart = SystemMilliseconds();
    long read = api->PassThruReadMsgs(channelId, area->records, &count, kExchangeTimeoutMs);
    // Records past those asked for were not prepared by this exchange and may
    // hold an earlier exchange's replies, or nothing ever written. A read that
    // failed hands back nothing, whatever its count (a gone interface leaves
    // the count as it was asked).
    count = IsInterfaceLost(read) ? 0 : BoundedCount(count, asked);
    if (count == 0) {
        // A gone interface fails every call at once: without this wait the
        // loop would write the same row tens of thousands of times a second.
        uint32_t took = SystemMilliseconds() - readStart;
        if (took < kExchangeTimeoutMs) {
            SleepMilliseconds((uint32_t)kExchangeTimeoutMs - took);
        }
    }

    for (unsigned long i = 0; i < count; i++) {
        uint32_t raw = 0;
        if (DecodeReadReply(&area->records[i], &raw)) {
            parameter->lastValue = EvaluateExpression(parameter->expression, (double)raw);
        }
    }
    return IsInterfaceLost(written) || IsInterfaceLost(read) ? -1 : 0;
}

bool IsParameterDue(uint32_t logId, int32_t rate) {
    uint32_t divisor = (uint32_t)rate;
    return divisor != 0 && logId % divisor == 0;
}

// Once the interface is gone there is no reconnection: the columns repeat
// their last values, and the user is told once.
static void ReportInterfaceLost(bool *reported) {
    if (!*reported) {
        *reported = true;
        fputs(kInterfaceLostMessage, stdout);
        fflush(stdout);
    }
}

int RunSamplingLoop(const PassThruApi *api, unsigned long channelId, ParameterTable *table,
                    LogStream *log, ReceiveArea *area, uint32_t startTick) {
    uint32_t logId = 0;
    bool lostReported = false;
    do {
        logId += 1;
        uint32_t now = TickMilliseconds();
        // The rows so far reach the file at least once a second, so that a
        // power cut at a slow pace costs no more than that.
        WriteLogRowsEvery(log, now, kLogWriteIntervalMs);
        if (log->failed) {
            return -1;
        }
        BeginLogRow(log, logId, (double)(now - startTick) / 1000.0, logId % kEchoDivisor == 0);
        bool lost = false;
        for (uint32_t i = 0; i < table->count; i++) {
            LogParameter *parameter = &table->records[i];
            if (IsParameterDue(logId, parameter->rate) &&
                ExchangeReadRequest(api, channelId, parameter, area) != 0) {
                lost = true;
            }
            WriteLogValue(log, parameter->lastValue);
        }
        EndLogRow(log);
        // After the row, so that the message never splits an echoed row.
        if (lost) {
            ReportInterfaceLost(&lostReported);
        }
        if (log->failed) {
            return -1;
        }
    } while (StopFlag.load() == 0);
    return 0;
}
