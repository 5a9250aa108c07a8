/*
 * Latches an interrupt as 1, which stays until RunLogger starts again.
 */
#include "run/stop_request.h"

std::atomic<int> StopFlag(0);

void OnInterrupt(int signalNumber) {
    (void)signalNumber;
    StopFlag.store(1);
}
