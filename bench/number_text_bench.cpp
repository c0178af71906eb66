/*
 * Times appendText and appendFixed on slowly rising values near 1550123, both appending to one
 * string that is cleared and reused on each pass.
 */
#include "qx_mobile/utils/number_text.h"

#include <benchmark/benchmark.h>
#include <string>

static void BM_NumberText(benchmark::State& state)
{
    std::string out;
    double v = 1550123.4567;
    for (auto _ : state) {
        out.clear();
        qx::num::appendText(out, v);
        benchmark::DoNotOptimize(out.data());
        // The value moves on each pass, so neighbouring passes don't format the same number.
        v += 0.001;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumberText);

static void BM_Fixed4(benchmark::State& state)
{
    std::string out;
    double v = 1550123.4567;
    for (auto _ : state) {
        out.clear();
        qx::num::appendFixed(out, v, 4);
        benchmark::DoNotOptimize(out.data());
        v += 0.001;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Fixed4);

BENCHMARK_MAIN();
