#include "run/run_sequence.h"

#include <stdio.h>
#include <stdlib.h>

#include "logfile/log_output.h"
#include "params/parameter_file.h"
#include "passthru/library_loader.h"
#include "passthru/vehicle_channel.h"
#include "platform/platform.h"
#include "run/sampling_loop.h"
#include "run/stop_request.h"

const char kBanner[] = "Kestrune: Version 1.1\n";

static int FatalExit(const char *message) {
    fputs(message, stdout);
    fflush(stdout);
    SleepMilliseconds(kFatalPauseMs);
    return -1;
}

static const char kNoLibrary[] = "Error: There is a problem with your OP2.0 DLL's...\n";
static const char kNoConfig[] = "Error: No config.txt\n";
static const char kCantOpenLog[] = "Error: Can't open log.csv\n";
static const char kOutOfMemory[] = "Error: Out of memory\n";
static const char kLogWriteFailed[] = "Error: Can't write log.csv\n";

namespace {

// What a run holds. Everything starts empty, so that the teardown can release
// whatever was taken before any exit: an empty log stream flushes nothing.
struct RunHoldings {
    PassThruApi api;
    unsigned long deviceId;
    unsigned long channelId;
    ParameterTable table;
    LogStream log;
    ReceiveArea *area; // taken just before the rows begin
};

// The run up to Ctrl+C. Null after an orderly stop, else the fatal message.
const char *LogUntilStopped(RunHoldings *run) {
    if (LoadPassThruLibrary(&run->api) != 0) {
        return kNoLibrary;
    }
    OpenVehicleChannel(&run->api, &run->deviceId, &run->channelId);

    // Read only now, so that a run without a parameter file still waits for
    // the cable first. On the fatal paths the end of the process releases
    // the channel and the device.
    int read = ReadParameterFile(&run->table);
    if (read != 0) {
        return read == kParameterFileMissing ? kNoConfig : kOutOfMemory;
    }
    int opened = OpenLog(&run->log, &run->table);
    if (opened != 0) {
        return opened == kLogOpenFailed ? kCantOpenLog : kOutOfMemory;
    }
    WriteLogHeader(&run->log, &run->table);

    InstallInterruptHandler(OnInterrupt);

    run->area = (ReceiveArea *)malloc(sizeof(ReceiveArea));
    if (run->area == nullptr) {
        return kOutOfMemory;
    }
    uint32_t startTick = TickMilliseconds();
    if (StopFlag.load() == 0 && RunSamplingLoop(&run->api, run->channelId, &run->table, &run->log,
                                                run->area, startTick) != 0) {
        return kLogWriteFailed;
    }
    return nullptr;
}

// Gives back what the run holds, in the fixed order; the fatal exits release
// it too, so that a leak check of the process sees only real leaks. The rows
// go to the file first, before the teardown that a second Ctrl+C may cut.
// 0, or -1 when the log could not be written.
int ReleaseRun(RunHoldings *run) {
    int flushed = FlushLog(&run->log);
    ReleaseLogBuffer(&run->log);
    // Once the rows began the run ends in order, closing the channel; the
    // fatal exits before that leave it to the end of the process.
    bool logging = run->area != nullptr;
    free(run->area);
    ReleaseParameterTable(&run->table);
    if (logging) {
        CloseVehicleChannel(&run->api, run->deviceId, run->channelId);
    }
    // The log stream is closed by the end of the process.
    return flushed;
}

} // namespace

int RunLogger() {
    StopFlag.store(0);
    fputs(kBanner, stdout);
    fflush(stdout);

    RunHoldings run = {};
    const char *fatal = LogUntilStopped(&run);
    // A log that cannot be written (a full disk, a pulled stick) ends the run
    // in order, but never as a success.
    if (ReleaseRun(&run) != 0 && fatal == nullptr) {
        fatal = kLogWriteFailed;
    }
    return fatal == nullptr ? 0 : FatalExit(fatal);
}
