// Reading config.txt into the parameter table. The per-entry time at 100,
// 1,000 and 10,000 entries shows whether the table's growth turns quadratic.
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "bench_support.h"
#include "instant_passthru.h"
#include "params/parameter_file.h"
#include "temp_folder.h"

namespace {

struct ConfigFolder {
    char path[PATH_MAX];
    char file[PATH_MAX + 32]; // the folder, "/" and config.txt
};

// A fresh folder holding a config.txt of entries entry lines, with the comment
// and blank lines a hand-written file has. 0, or -1.
int MakeConfigFolder(ConfigFolder *folder, int64_t entries) {
    if (MakeTempFolder("kestrune-bench", folder->path, sizeof folder->path) != 0) {
        return -1;
    }
    // snprintf returns the length the whole path needs, so a result of at least the buffer's size
    // means the path was cut.
    int length =
        snprintf(folder->file, sizeof folder->file, "%s/%s", folder->path, kConfigFileName);
    if (length < 0 || (size_t)length >= sizeof folder->file) {
        return -1;
    }
    FILE *config = fopen(folder->file, "w");
    if (config == nullptr) {
        return -1;
    }
    fputs("# name:address:size:expression:rate\n\n", config);
    for (int64_t i = 0; i < entries; i++) {
        // Comes just before entries 49, 99, 149 and so on, so 100 entries get two such lines.
        if (i % 50 == 49) {
            fputs("# next group\n", config);
        }
        // Entry 49 becomes "Sensor 49:202:2:x,4,/:5": the address is 0x1A0 + 98, and size,
        // expression and rate each cycle at their own length.
        fprintf(config, "Sensor %lld:%X:%d:%s:%d\n", (long long)i, (unsigned)(0x1A0 + 2 * i),
                (int)(1 + i % 2), kExampleExpressions[i % 6], (int)(1 + i % 5));
    }
    // The writes above are buffered and their results ignored. Closing flushes what is left, so a
    // full disk may first show here.
    return fclose(config) == 0 ? 0 : -1;
}

void RemoveConfigFolder(const ConfigFolder *folder) {
    RemoveTree(folder->path);
}

// Per-entry figures: time, and how often the growing table had to move.
void ReportPerEntry(benchmark::State &state, int64_t entries, const HeapCounts &before) {
    // Taken before the counters are filled in and before the caller cleans up, so the heap calls
    // of either stay out of the difference.
    HeapCounts after = CurrentHeapCounts();
    double total = (double)entries * (double)state.iterations();
    // The rate is entries times iterations over the elapsed time, and inverting it gives seconds
    // per entry. With 1,000 entries and 200 microseconds an iteration, that is 0.2 microseconds. A
    // flat figure across the sizes means linear growth.
    state.counters["per_entry"] =
        benchmark::Counter((double)entries, benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
    // Averaged over all iterations: 50 moves in 10 iterations of 1,000 entries give 0.005. The
    // counter covers the whole process, so a moving realloc outside the table would show here too.
    state.counters["moves_per_entry"] = (double)(after.moves - before.moves) / total;
    // Size of the filled records only; spare capacity is not included.
    state.counters["table_MiB"] = (double)entries * sizeof(LogParameter) / (1024.0 * 1024.0);
}

} // namespace

// Builds the table without file or parsing, so the difference to BM_ReadParameterStream at the
// same size is roughly the cost of reading the text.
static void BM_AddParameter(benchmark::State &state) {
    int64_t entries = state.range(0);
    HeapCounts before = CurrentHeapCounts();
    for (auto _ : state) {
        // Starts empty in each iteration, so every growth step from the first entry on is timed
        // again.
        ParameterTable table = {};
        if (FillExampleTable(&table, (uint32_t)entries, 1) != 0) {
            FailBenchmark(state, "the table could not grow");
            break;
        }
        benchmark::DoNotOptimize(table.records);
        // Part of the timed work. Without it each iteration would leave a whole table behind.
        ReleaseParameterTable(&table);
    }
    ReportPerEntry(state, entries, before);
}
BENCHMARK(BM_AddParameter)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(30000)
    ->Unit(benchmark::kMicrosecond);

// Keeps one stream open for all iterations, which leaves opening and closing out of the time;
// BM_ReadParameterFile includes them.
static void BM_ReadParameterStream(benchmark::State &state) {
    int64_t entries = state.range(0);
    ConfigFolder folder;
    if (MakeConfigFolder(&folder, entries) != 0) {
        FailBenchmark(state, "cannot write config.txt");
        return;
    }
    FILE *stream = fopen(folder.file, "r");
    if (stream == nullptr) {
        FailBenchmark(state, "cannot open config.txt");
        RemoveConfigFolder(&folder);
        return;
    }
    // Taken after the setup, so the heap calls made while writing and opening config.txt are not
    // counted.
    HeapCounts before = CurrentHeapCounts();
    for (auto _ : state) {
        // The previous iteration read to the end. Without going back, the next one would find no
        // entries and fail the count check.
        rewind(stream);
        ParameterTable table = {};
        int result = ReadParameterStream(stream, &table);
        // A reader that dropped lines would look faster, so the count must match exactly; the
        // comment and blank lines must not add to it.
        if (result != 0 || table.count != (uint32_t)entries) {
            FailBenchmark(state, "wrong parameter count");
            ReleaseParameterTable(&table);
            break;
        }
        ReleaseParameterTable(&table);
    }
    ReportPerEntry(state, entries, before);
    fclose(stream);
    RemoveConfigFolder(&folder);
}
BENCHMARK(BM_ReadParameterStream)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The whole call as the run makes it: open config.txt in the working folder,
// read, close.
static void BM_ReadParameterFile(benchmark::State &state) {
    int64_t entries = state.range(0);
    ConfigFolder folder;
    char previous[PATH_MAX];
    // The order matters: the old working folder has to be known before chdir leaves it.
    // ReadParameterFile takes no path, so the process itself must move to the folder that holds
    // config.txt.
    if (getcwd(previous, sizeof previous) == nullptr || MakeConfigFolder(&folder, entries) != 0 ||
        chdir(folder.path) != 0) {
        FailBenchmark(state, "cannot set up config.txt");
        return;
    }
    HeapCounts before = CurrentHeapCounts();
    for (auto _ : state) {
        ParameterTable table = {};
        int result = ReadParameterFile(&table);
        if (result != 0 || table.count != (uint32_t)entries) {
            FailBenchmark(state, "wrong parameter count");
            ReleaseParameterTable(&table);
            break;
        }
        ReleaseParameterTable(&table);
    }
    ReportPerEntry(state, entries, before);
    // Goes back before the folder is removed. Otherwise the process would stand in a deleted
    // folder, and getcwd in a later run of this benchmark would fail.
    if (chdir(previous) != 0) {
        FailBenchmark(state, "cannot return to the working folder");
    }
    RemoveConfigFolder(&folder);
}
BENCHMARK(BM_ReadParameterFile)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
