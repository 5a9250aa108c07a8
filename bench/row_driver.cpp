// Runs the sampling loop for a fixed number of rows against the instant
// interface, for instruction counts under callgrind:
//   kestrune_row_driver ROWS PARAMETERS
// The difference between two row counts is the cost of the rows alone.
#include <stdio.h>
#include <stdlib.h>

#include "instant_passthru.h"
#include "platform/platform.h"
#include "run/sampling_loop.h"
#include "run/stop_request.h"
#include "test_clock.h"

static uint32_t gRowsLeft = 0;

// The fake clock is read once at the start of every row. A steady 7 ms per
// row keeps the elapsed time field changing as in a run, without a clock call
// whose cost varies; the read of the last row stops the run.
static void CountRow(size_t) {
    if (gRowsLeft > 0) {
        gRowsLeft -= 1;
    }
    if (gRowsLeft == 0) {
        StopFlag.store(1);
    }
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fputs("usage: kestrune_row_driver ROWS PARAMETERS\n", stderr);
        return 2;
    }
    long rows = strtol(argv[1], nullptr, 10);
    long parameters = strtol(argv[2], nullptr, 10);
    if (rows < 1 || parameters < 0) {
        fputs("Error: ROWS must be at least 1, PARAMETERS at least 0\n", stderr);
        return 2;
    }
    PassThruApi api;
    FillInstantApi(&api);
    ParameterTable table = {};
    FILE *file = tmpfile();
    FILE *console = fopen("/dev/null", "w");
    ReceiveArea *area = (ReceiveArea *)malloc(sizeof(ReceiveArea));
    LogStream log;
    if (file == nullptr || console == nullptr || area == nullptr ||
        FillExampleTable(&table, (uint32_t)parameters, 1) != 0 ||
        AttachLog(&log, file, console, &table) != 0) {
        fputs("Error: cannot set up the run\n", stderr);
        return 1;
    }
    WriteLogHeader(&log, &table);

    gRowsLeft = (uint32_t)rows;
    StopFlag.store(0);
    ResetFakeClock();
    gFakeClock.now = 7;
    gFakeClock.step = 7;
    gFakeClock.onRead = CountRow;
    SetTickSource(FakeClockTick);
    RunSamplingLoop(&api, 2, &table, &log, area, 0);
    FlushLog(&log);

    uint64_t expected = (uint64_t)rows * (uint64_t)parameters;
    if (InstantReadCount() != expected) {
        fprintf(stderr, "Error: %llu reads, %llu expected\n",
                (unsigned long long)InstantReadCount(), (unsigned long long)expected);
        return 1;
    }
    ReleaseLogBuffer(&log);
    free(area);
    ReleaseParameterTable(&table);
    fclose(file);
    fclose(console);
    return 0;
}
