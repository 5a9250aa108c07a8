#include "run/sampling_loop.h"

#include <string.h>

#include "convert/postfix_expression.h"
#include "platform/platform.h"
#include "run/stop_request.h"

bool DecodeReadReply(const PASSTHRU_MSG *record, uint32_t *rawValue) {
    if (record->Data[5] != kPositiveReadReply) {
        return false;
    }
    switch (record->Data[4]) {
    case 3: // two memory bytes
        *rawValue = (uint32_t)record->Data[6] * 256u + record->Data[7];
        break;
    case 2: // one memory byte
        *rawValue = record->Data[6];
        break;
    default: // still a positive reply; its value reads as 0
        *rawValue = 0;
        break;
    }
    return true;
}

// A count from the library, bounded whatever it says.
static unsigned long BoundedCount(unsigned long count, unsigned long limit) {
    return count > limit ? limit : count;
}

void ExchangeReadRequest(const PassThruApi *api, unsigned long channelId, LogParameter *parameter,
                         ReceiveArea *area) {
    unsigned long count = 1;
    api->PassThruWriteMsgs(channelId, &parameter->ReadRequest, &count, kExchangeTimeoutMs);

    // One more than was sent: room for a reply and a stray frame.
    // Bounded before the addition, which would wrap for the largest count.
    count = BoundedCount(count, kReceiveAreaRecords - 1) + 1;
    for (unsigned long i = 0; i < count; i++) {
        memset(&area->records[i], 0, sizeof area->records[i]);
        area->records[i].ProtocolID = CAN;
    }
    unsigned long asked = count;
    api->PassThruReadMsgs(channelId, area->records, &count, kExchangeTimeoutMs);
    // Records past those asked for were not prepared by this exchange and may
    // hold an earlier exchange's replies, or nothing ever written.
    count = BoundedCount(count, asked);

    for (unsigned long i = 0; i < count; i++) {
        uint32_t raw = 0;
        if (DecodeReadReply(&area->records[i], &raw)) {
            parameter->lastValue = EvaluateExpression(parameter->expression, (double)raw);
        }
    }
}

bool IsParameterDue(uint32_t logId, int32_t rate) {
    uint32_t divisor = (uint32_t)rate;
    return divisor != 0 && logId % divisor == 0;
}

void RunSamplingLoop(const PassThruApi *api, unsigned long channelId, ParameterTable *table,
                     LogStream *log, ReceiveArea *area, uint32_t startTick) {
    uint32_t logId = 0;
    do {
        logId += 1;
        uint32_t elapsed = TickMilliseconds() - startTick;
        BeginLogRow(log, logId, (double)elapsed / 1000.0, logId % kEchoDivisor == 0);
        for (uint32_t i = 0; i < table->count; i++) {
            LogParameter *parameter = &table->records[i];
            if (IsParameterDue(logId, parameter->rate)) {
                ExchangeReadRequest(api, channelId, parameter, area);
            }
            WriteLogValue(log, parameter->lastValue);
        }
        EndLogRow(log);
    } while (StopFlag.load() == 0);
}
