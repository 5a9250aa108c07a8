// kestrune-report on a long drive: a log of a million rows and four columns
// (the demo's, at its pace), read and made into a page, beside the floor that
// any reader of the file pays: reading it line by line and converting every
// field with strtod. The page may cost at most three times the floor, and no
// heap call per row.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <string>

#include "bench_support.h"
#include "page_writer.h"
#include "temp_folder.h"

namespace {

char gFolder[PATH_MAX];

void RemoveFolder() {
    if (RemoveTree(gFolder) != 0) {
        fprintf(stderr, "could not remove %s\n", gFolder);
    }
}

std::string Folder() {
    if (gFolder[0] == '\0') {
        if (MakeTempFolder("kestrune-report-bench", gFolder, sizeof gFolder) != 0) {
            abort();
        }
        atexit(RemoveFolder);
    }
    return gFolder;
}

// The log of that many rows, made once per size: a drive that pulls from
// idle to the limiter and back, every field as the logger writes it.
const std::string &LogOf(int64_t rows) {
    static std::map<int64_t, std::string> logs;
    std::string &path = logs[rows];
    if (!path.empty()) {
        return path;
    }
    path = Folder() + "/log-" + std::to_string(rows) + ".csv";
    FILE *log = fopen(path.c_str(), "wb");
    fputs("LogID,ET,Coolant,EngineSpeed,Throttle,Boost,\r\n", log);
    for (int64_t i = 1; i <= rows; i++) {
        double phase = (double)(i % 5000) / 5000.0;
        double speed = 800.0 + 6200.0 * (phase < 0.5 ? 2 * phase : 2 - 2 * phase);
        fprintf(log, "%lld, %0.2f, %.2f, %.2f, %.2f, %.2f, \r\n", (long long)i, (double)i * 0.004,
                85.0 + (double)(i / 20000), (double)(int)(speed * 4) / 4, 100.0 * phase,
                -61.3 + 180.0 * phase * phase);
    }
    fclose(log);
    return path;
}

void ReportPage(benchmark::State &state) {
    const std::string &log = LogOf(state.range(0));
    std::string pagePath = Folder() + "/page.html";
    uint64_t allocations = 0;
    long pageBytes = 0;
    for (auto _ : state) {
        FILE *in = fopen(log.c_str(), "rb");
        FILE *page = fopen(pagePath.c_str(), "wb");
        static char buffer[1 << 16];
        setvbuf(page, buffer, _IOFBF, sizeof buffer);
        ReportTotals totals;
        uint64_t before = CurrentHeapCounts().allocations;
        int result = WriteReportPage(in, page, "log.csv", &totals);
        allocations = CurrentHeapCounts().allocations - before;
        pageBytes = ftell(page);
        fclose(in);
        fclose(page);
        if (result != 0 || totals.rows != (uint64_t)state.range(0)) {
            FailBenchmark(state, "the page was not written");
            return;
        }
    }
    state.counters["rows"] = (double)state.range(0);
    state.counters["page_MB"] = (double)pageBytes / 1e6;
    state.counters["heap_calls"] = (double)allocations;
    // A few dozen for the run's names and buffers; none per row.
    if (allocations > 200) {
        FailBenchmark(state, "heap calls grow with the rows");
    }
}

// The floor: every line read, every field converted, nothing else.
void ReadAndConvertFloor(benchmark::State &state) {
    const std::string &log = LogOf(state.range(0));
    for (auto _ : state) {
        FILE *in = fopen(log.c_str(), "rb");
        char line[4096];
        double sum = 0;
        while (fgets(line, sizeof line, in) != nullptr) {
            char *field = line;
            for (;;) {
                char *end = nullptr;
                double value = strtod(field, &end);
                if (end == field) {
                    break;
                }
                sum += value;
                field = *end == ',' ? end + 1 : end;
            }
        }
        benchmark::DoNotOptimize(sum);
        fclose(in);
    }
    state.counters["rows"] = (double)state.range(0);
}

} // namespace

BENCHMARK(ReadAndConvertFloor)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(ReportPage)->Arg(1000000)->Unit(benchmark::kMillisecond);
