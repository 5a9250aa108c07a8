// A small J2534 library for the discovery and loading tests. Every call
// succeeds; PassThruOpen hands out FAKE_PASSTHRU_DEVICE_ID, so that a test
// calling through the loaded table can tell it reached this library. A
// variant built with FAKE_PASSTHRU_WITHOUT_<name> lacks that entry point.
#include "j2534/j2534.h"

// C linkage keeps each name unmangled, so that a lookup by plain name finds it. Default visibility
// exports it even when the build hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef FAKE_PASSTHRU_WITHOUT_PassThruOpen
FAKE_EXPORT long J2534_API PassThruOpen(void *, unsigned long *pDeviceID) {
    *pDeviceID = FAKE_PASSTHRU_DEVICE_ID;
    return STATUS_NOERROR;
}
#endif

#ifndef FAKE_PASSTHRU_WITHOUT_PassThruClose
FAKE_EXPORT long J2534_API PassThruClose(unsigned long) {
    return STATUS_NOERROR;
}
#endif

#ifndef FAKE_PASSTHRU_WITHOUT_PassThruConnect
// The channel id is a fixed 1, so two connects cannot be told apart by it.
FAKE_EXPORT long J2534_API PassThruConnect(unsigned long, unsigned long, unsigned long,
                                           unsigned long, unsigned long *pChannelID) {
    *pChannelID = 1;
    return STATUS_NOERROR;
}
#endif

#ifndef FAKE_PASSTHRU_WITHOUT_PassThruDisconnect
FAKE_EXPORT long J2534_API PassThruDisconnect(unsigned long) {
    return STATUS_NOERROR;
}
#endif

#ifndef FAKE_PASSTHRU_WITHOUT_PassThruReadMsgs
// The one entry point that does not return STATUS_NOERROR: it reports that nothing was received.
// The count is set to 0 as well, so a caller that goes by the count reads no record.
FAKE_EXPORT long J2534_API PassThruReadMsgs(unsigned long, PASSTHRU_MSG *, unsigned long *pNumMsgs,
                                            unsigned long) {
    *pNumMsgs = 0;
    return ERR_BUFFER_EMPTY;
}
#endif

#ifndef FAKE_PASSTHRU_WITHOUT_PassThruWriteMsgs
// Leaves the count alone, so the caller sees all its records as written.
FAKE_EXPORT long J2534_API PassThruWriteMsgs(unsigned long, PASSTHRU_MSG *, unsigned long *,
                                             unsigned long) {
    return STATUS_NOERROR;
}
#endif

#ifndef FAKE_PASSTHRU_WITHOUT_PassThruStartMsgFilter
FAKE_EXPORT long J2534_API PassThruStartMsgFilter(unsigned long, unsigned long, PASSTHRU_MSG *,
                                                  PASSTHRU_MSG *, PASSTHRU_MSG *,
                                                  unsigned long *pFilterID) {
    *pFilterID = 1;
    return STATUS_NOERROR;
}
#endif

#ifndef FAKE_PASSTHRU_WITHOUT_PassThruSetProgrammingVoltage
// The only entry point a library may lack and still be loaded; the tests expect a null table entry
// for it then.
FAKE_EXPORT long J2534_API PassThruSetProgrammingVoltage(unsigned long, unsigned long,
                                                         unsigned long) {
    return STATUS_NOERROR;
}
#endif

#ifndef FAKE_PASSTHRU_WITHOUT_PassThruIoctl
// Writes nothing to the output, so a caller that passes one must not expect a value in it.
FAKE_EXPORT long J2534_API PassThruIoctl(unsigned long, unsigned long, void *, void *) {
    return STATUS_NOERROR;
}
#endif
