// The row loop: polls each due parameter, converts and logs the values.
#pragma once

#include <stdint.h>

#include "logfile/log_output.h"
#include "params/parameter_table.h"
#include "passthru/passthru_api.h"

// Records in the receive area; an exchange asks for at most two.
const uint32_t kReceiveAreaRecords = 10;
// Rows whose LogID is a multiple of this are echoed to the console.
const uint32_t kEchoDivisor = 5;

struct ReceiveArea {
    PASSTHRU_MSG records[kReceiveAreaRecords];
};

// Printed once per run when the interface stops answering calls.
extern const char kInterfaceLostMessage[];

// One request and its replies for one parameter; a positive reply updates the
// parameter's last value. A read that hands back nothing before its timeout
// is waited out, so that a dead interface is polled no faster than an ECU
// that does not answer. 0, or -1 when a call failed with a status that means
// the interface is gone (anything but success, timeout and buffer empty).
int ExchangeReadRequest(const PassThruApi *api, unsigned long channelId, LogParameter *parameter,
                        ReceiveArea *area);

// Whether a parameter with this rate is polled on row logId. A rate of 0 is
// never due.
bool IsParameterDue(uint32_t logId, int32_t rate);

// Produces rows until StopFlag is set at the end of a row: 0. Ends sooner,
// with -1, when the log cannot be written.
int RunSamplingLoop(const PassThruApi *api, unsigned long channelId, ParameterTable *table,
                    LogStream *log, ReceiveArea *area, uint32_t startTick);
