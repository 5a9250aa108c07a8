// The benchmark binary's entry: Google Benchmark's usual main, ending with
// status 1 when a benchmark found a fault (a wrong count, a heap call per row).
#include <malloc.h>

#include "bench_support.h"

static bool gFailed = false;

void FailBenchmark(benchmark::State &state, const char *message) {
    gFailed = true;
    state.SkipWithError(message);
}

bool AnyBenchmarkFailed() {
    return gFailed;
}

int main(int argc, char **argv) {
    // glibc raises its mapping threshold as large blocks are freed, so a
    // benchmark that builds and frees a table again and again would soon
    // grow it inside the heap. The logger builds its table once, in a fresh
    // process, where blocks above 128 KiB are mapped on their own and grow by
    // remapping: keep that.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return AnyBenchmarkFailed() ? 1 : 0;
}
