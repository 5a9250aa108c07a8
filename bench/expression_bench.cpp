// EvaluateExpression on the conversions a parameter file typically holds.
#include "bench_support.h"
#include "convert/postfix_expression.h"
#include "instant_passthru.h"

static void BM_EvaluateExpression(benchmark::State &state) {
    const char *expression = kExampleExpressions[state.range(0)];
    state.SetLabel(expression);
    // Raw readings vary as they do in a run; they are at most 16 bits.
    uint32_t raw = 0;
    for (auto _ : state) {
        double value = EvaluateExpression(expression, (double)raw);
        benchmark::DoNotOptimize(value);
        raw = (raw + 97) & 0xFFFF;
    }
}
BENCHMARK(BM_EvaluateExpression)->DenseRange(0, 5);
