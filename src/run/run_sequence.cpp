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

static const char kOutOfMemory[] = "Error: Out of memory\n";
static const char kLogWriteFailed[] = "Error: Can't write log.csv\n";

int RunLogger() {
    StopFlag.store(0);
    fputs(kBanner, stdout);
    fflush(stdout);

    PassThruApi api;
    if (LoadPassThruLibrary(&api) != 0) {
        return FatalExit("Error: There is a problem with your OP2.0 DLL's...\n");
    }

    unsigned long deviceId = 0;
    unsigned long channelId = 0;
    OpenVehicleChannel(&api, &deviceId, &channelId);

    // Read only now, so that a run without a parameter file still waits for
    // the cable first. On the fatal paths the end of the process releases
    // the channel and the device.
    ParameterTable table = {nullptr, 0};
    int read = ReadParameterFile(&table);
    if (read == kParameterFileMissing) {
        return FatalExit("Error: No config.txt\n");
    }
    if (read != 0) {
        ReleaseParameterTable(&table);
        return FatalExit(kOutOfMemory);
    }

    LogStream log;
    // The fatal exits from here on release what they hold, so that a leak
    // check of the process sees only real leaks.
    int opened = OpenLog(&log, &table);
    if (opened != 0) {
        ReleaseParameterTable(&table);
        return FatalExit(opened == kLogOpenFailed ? "Error: Can't open log.csv\n" : kOutOfMemory);
    }
    WriteLogHeader(&log, &table);

    InstallInterruptHandler(OnInterrupt);

    ReceiveArea *area = (ReceiveArea *)malloc(sizeof(ReceiveArea));
    if (area == nullptr) {
        FlushLog(&log);
        ReleaseLogBuffer(&log);
        ReleaseParameterTable(&table);
        return FatalExit(kOutOfMemory);
    }
    uint32_t startTick = TickMilliseconds();
    int logged = 0;
    if (StopFlag.load() == 0) {
        logged = RunSamplingLoop(&api, channelId, &table, &log, area, startTick);
    }
    // The rows go to the file before the teardown, which a second Ctrl+C may cut.
    if (FlushLog(&log) != 0) {
        logged = -1;
    }
    ReleaseLogBuffer(&log);

    free(area);
    ReleaseParameterTable(&table);
    CloseVehicleChannel(&api, deviceId, channelId);
    // A log that cannot be written (a full disk, a pulled stick) ends the run
    // in order, but never as a success.
    if (logged != 0) {
        return FatalExit(kLogWriteFailed);
    }
    // The log stream is closed by the end of the process.
    return 0;
}
