// Opening, filtering and closing the 500 kbit/s CAN channel.
#pragma once

#include <stdint.h>

#include "passthru/passthru_api.h"

// Pause between attempts while waiting for the cable or the connection.
const uint32_t kCableRetryMs = 500;

// Waits, without limit, until the device is open and the channel connected;
// then sets the receive filter and empties the device's queues.
void OpenVehicleChannel(const PassThruApi *api, unsigned long *deviceId, unsigned long *channelId);

// Clears the channel's filters and passes every frame from the reply
// identifier. -1 when the filter fails to start (after its message),
// otherwise the status of the clear-filters call.
long SetupReplyFilter(const PassThruApi *api, unsigned long channelId);

void CloseVehicleChannel(const PassThruApi *api, unsigned long deviceId, unsigned long channelId);
