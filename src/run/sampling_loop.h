// The row loop: polls each due parameter, converts and logs the values.
#pragma once

#include <stdint.h>

#include "logfile/log_output.h"
#include "params/parameter_table.h"
#include "passthru/passthru_api.h"
#include "passthru/read_exchange.h"

// Rows whose LogID is a multiple of this are echoed to the console.
const uint32_t kEchoDivisor = 5;
// Reads that fail for this long mean a lost cable; a single failure does not.
const uint32_t kInterfaceLostAfterMs = 1000;
// Working reads without a positive reply for this long mean a silent ECU;
// an address whose requests get no reply for this long while others are
// answered is named.
const uint32_t kEcuSilentAfterMs = 2000;

// The console's lines about the interface and the ECU, each printed once when
// the state begins and once when it ends, after the row in which it did.
extern const char kInterfaceLostMessage[];
extern const char kInterfaceBackMessage[];
extern const char kEcuSilentMessage[];
extern const char kEcuBackMessage[];
// The same for one address, with the parameter's name and the address
// requested, such as Coolant (0x1C4).
extern const char kAddressSilentFormat[];
extern const char kAddressBackFormat[];

// One request and its reply for one parameter (RunReadExchange); a positive
// reply updates the parameter's last value. The watch, when given, follows
// the reads. 0, or -1 when a call failed with a status that means the
// interface is gone.
int ExchangeReadRequest(const PassThruApi *api, unsigned long channelId, LogParameter *parameter,
                        ReceiveArea *area, ReadWatch *watch = nullptr);

// Whether a parameter with this rate is polled on row logId. A rate of 0 is
// never due.
bool IsParameterDue(uint32_t logId, int32_t rate);

// Produces rows until StopFlag is set at the end of a row: 0. Ends sooner,
// with -1, when the log cannot be written.
int RunSamplingLoop(const PassThruApi *api, unsigned long channelId, ParameterTable *table,
                    LogStream *log, ReceiveArea *area, uint32_t startTick);
