// RunSamplingLoop against an interface that answers at once: what the logger
// itself adds to every row and every due parameter, formatting and file
// writes included.
//
// The loop reads the tick once at the start of every row, so the tick source
// drives the benchmark: each row is one iteration, and when the benchmark has
// enough the source sets StopFlag, which ends the loop after that row.
#include <stdio.h>
#include <stdlib.h>

#include "bench_support.h"
#include "instant_passthru.h"
#include "platform/platform.h"
#include "run/sampling_loop.h"
#include "run/stop_request.h"
#include "test_clock.h"

namespace {

struct LoopBench {
    PassThruApi api;
    ParameterTable table;
    LogStream log;
    FILE *file;
    FILE *console;
    ReceiveArea *area;
};

benchmark::State *gRowState = nullptr;
uint64_t gRowsStarted = 0;
HeapCounts gHeapAtFirstRow;
HeapCounts gHeapAtStop;

uint32_t MonotonicTick() {
    return (uint32_t)(MonotonicMicroseconds() / 1000);
}

uint32_t RowTick() {
    if (gRowsStarted == 0) {
        gHeapAtFirstRow = CurrentHeapCounts();
    }
    gRowsStarted += 1;
    if (!gRowState->KeepRunning()) {
        gHeapAtStop = CurrentHeapCounts();
        StopFlag.store(1);
    }
    return MonotonicTick();
}

// The run's own order: table, log with its header, receive area.
int SetUpLoop(LoopBench *bench, uint32_t parameters, int32_t rate) {
    FillInstantApi(&bench->api);
    bench->table = {};
    bench->file = tmpfile();
    bench->console = fopen("/dev/null", "w");
    bench->area = (ReceiveArea *)malloc(sizeof(ReceiveArea));
    if (bench->file == nullptr || bench->console == nullptr || bench->area == nullptr) {
        return -1;
    }
    if (FillExampleTable(&bench->table, parameters, rate) != 0 ||
        AttachLog(&bench->log, bench->file, bench->console, &bench->table) != 0) {
        return -1;
    }
    WriteLogHeader(&bench->log, &bench->table);
    return 0;
}

void TearDownLoop(LoopBench *bench) {
    if (bench->log.pending != nullptr) {
        FlushLog(&bench->log);
        ReleaseLogBuffer(&bench->log);
    }
    free(bench->area);
    ReleaseParameterTable(&bench->table);
    if (bench->file != nullptr) {
        fclose(bench->file);
    }
    if (bench->console != nullptr) {
        fclose(bench->console);
    }
}

// Runs rows for as long as the benchmark wants; checks that every due
// parameter made one exchange and that no row touched the heap.
void RunRows(benchmark::State &state, uint32_t parameters, int32_t rate, uint64_t exchangesPerRow) {
    LoopBench bench = {};
    if (SetUpLoop(&bench, parameters, rate) != 0) {
        FailBenchmark(state, "cannot set up the run");
        TearDownLoop(&bench);
        return;
    }
    ResetInstantCounts();
    gRowState = &state;
    gRowsStarted = 0;
    StopFlag.store(0);
    SetTickSource(RowTick);
    RunSamplingLoop(&bench.api, 2, &bench.table, &bench.log, bench.area, MonotonicTick());
    SetTickSource(nullptr);
    StopFlag.store(0);

    // The timed rows, and the one that ran out after the stop.
    uint64_t rows = (uint64_t)state.iterations() + 1;
    if (gRowsStarted != rows || InstantWriteCount() != rows * exchangesPerRow ||
        InstantReadCount() != rows * exchangesPerRow) {
        FailBenchmark(state, "the rows did not make the expected exchanges");
    }
    uint64_t allocations = gHeapAtStop.allocations - gHeapAtFirstRow.allocations;
    state.counters["allocs_per_row"] = (double)allocations / (double)state.iterations();
    if (allocations != 0) {
        FailBenchmark(state, "a row allocated from the heap");
    }
    if (parameters > 0) {
        state.counters["per_param"] =
            benchmark::Counter((double)parameters, benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
    }
    TearDownLoop(&bench);
}

} // namespace

// Every parameter due on every row: the logger's time per row and per due
// parameter.
static void BM_SamplingLoop(benchmark::State &state) {
    uint32_t parameters = (uint32_t)state.range(0);
    RunRows(state, parameters, 1, parameters);
}
BENCHMARK(BM_SamplingLoop)->Arg(1)->Arg(10)->Arg(100);

// No parameter due (rate -1, the divisor 4294967295): the row's formatting
// and file writes alone, the columns repeating their last values.
// With no parameters at all, what every row costs whatever it holds.
static void BM_SamplingLoopNothingDue(benchmark::State &state) {
    RunRows(state, (uint32_t)state.range(0), -1, 0);
}
BENCHMARK(BM_SamplingLoopNothingDue)->Arg(0)->Arg(10)->Arg(100);

// One normal exchange on its own, its reply within its read: write, prepare
// the two records, read, decode, convert. With the watch (argument 1) it is
// the loop's exchange, which also keeps track of the reads for the console's
// lines about the cable and the ECU; either way one write and one read.
static void BM_ExchangeReadRequest(benchmark::State &state) {
    LoopBench bench = {};
    if (SetUpLoop(&bench, 1, 1) != 0) {
        FailBenchmark(state, "cannot set up the run");
        TearDownLoop(&bench);
        return;
    }
    LogParameter *parameter = &bench.table.records[0];
    ReadWatch watch = {};
    ReadWatch *watched = state.range(0) != 0 ? &watch : nullptr;
    ResetInstantCounts();
    for (auto _ : state) {
        ExchangeReadRequest(&bench.api, 2, parameter, bench.area, watched);
        benchmark::DoNotOptimize(parameter->lastValue);
    }
    uint64_t exchanges = (uint64_t)state.iterations();
    if (InstantWriteCount() != exchanges || InstantReadCount() != exchanges) {
        FailBenchmark(state, "a normal exchange made more than one write and one read");
    }
    TearDownLoop(&bench);
}
BENCHMARK(BM_ExchangeReadRequest)->Arg(0)->Arg(1);
