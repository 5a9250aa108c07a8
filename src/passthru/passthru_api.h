// The table of J2534 entry points that the logger calls, filled from the
// interface library by name.
#pragma once

#include "j2534/j2534.h"

struct PassThruApi {
    PTOPEN PassThruOpen;
    PTCONNECT PassThruConnect;
    PTDISCONNECT PassThruDisconnect;
    PTCLOSE PassThruClose;
    PTWRITEMSGS PassThruWriteMsgs;
    PTSTARTMSGFILTER PassThruStartMsgFilter;
    PTREADMSGS PassThruReadMsgs;
    PTIOCTL PassThruIoctl;
    // Looked up so that the table is complete; never called, and may be absent.
    PTSETPROGRAMMINGVOLTAGE PassThruSetProgrammingVoltage;
};

// Protocol, baud rate and timeouts of the logger's CAN channel.
const unsigned long kChannelBaudRate = 500000;
const unsigned long kExchangeTimeoutMs = 100;
