#include "passthru/vehicle_channel.h"

#include <stdio.h>

#include "passthru/read_memory.h"
#include "platform/platform.h"

static void PrintWaiting(const char *message) {
    fputs(message, stdout);
    fflush(stdout);
    SleepMilliseconds(kCableRetryMs);
}

void OpenVehicleChannel(const PassThruApi *api, unsigned long *deviceId, unsigned long *channelId) {
    while (api->PassThruOpen(nullptr, deviceId) != STATUS_NOERROR) {
        PrintWaiting("Error: Can't open OP2.0 cable - waiting for cable to be connected...\n");
    }
    while (api->PassThruConnect(*deviceId, CAN, 0, kChannelBaudRate, channelId) != STATUS_NOERROR) {
        PrintWaiting("Error: Can't connect - waiting for cable to be connected\n");
    }
    SetupReplyFilter(api, *channelId);
    api->PassThruIoctl(*channelId, CLEAR_RX_BUFFER, nullptr, nullptr);
    api->PassThruIoctl(*channelId, CLEAR_TX_BUFFER, nullptr, nullptr);
}

long SetupReplyFilter(const PassThruApi *api, unsigned long channelId) {
    long cleared = api->PassThruIoctl(channelId, CLEAR_MSG_FILTERS, nullptr, nullptr);

    // Frames from the ECU's reply identifier only. Passing every frame would
    // let other ECUs' broadcasts take the places of replies in a read, and
    // every later exchange would then take the reply meant for the one before.
    // All four identifier bytes are compared, so that a 29-bit identifier
    // whose low bits read 7E8 is not taken for the reply identifier.
    PASSTHRU_MSG mask;
    PASSTHRU_MSG pattern;
    BuildReplyFilter(&mask, &pattern);

    unsigned long filterId = 0;
    if (api->PassThruStartMsgFilter(channelId, PASS_FILTER, &mask, &pattern, nullptr, &filterId) !=
        STATUS_NOERROR) {
        fputs("Error: Can't set filter\n", stdout);
        fflush(stdout);
        return -1;
    }
    return cleared;
}

void CloseVehicleChannel(const PassThruApi *api, unsigned long deviceId, unsigned long channelId) {
    api->PassThruDisconnect(channelId);
    api->PassThruClose(deviceId);
}
