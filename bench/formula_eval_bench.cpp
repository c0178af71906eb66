/*
 * Compares the cost of one formula when it is compiled once and run many times, when it is
 * evaluated from its text on each pass, and when its program is only fetched from a cache. The
 * first two use the same coefficients and the same steps of x, so their times can be set side by
 * side.
 */
#include "qx_mobile/services/pv/formula_eval.h"

#include <benchmark/benchmark.h>

namespace {

// A temperature sensor's usual calibration: quadratic in the shift from the reference wavelength.
constexpr const char* kFormula = "a*x*x + k*x*tc + t0";

} // namespace

static void BM_FormulaParsedOnce(benchmark::State& state)
{
    const auto prog = qx::FormulaProgram::compile(kFormula);
    // Slots in the order the program names them.
    std::vector<double> vars(prog->varNames().size());
    // Returns a reference into vars, so vars must not be resized while x is in use. A name the
    // program lacks gets a shared dummy instead.
    auto slot = [&](const char* name) -> double& {
        for (std::size_t i = 0; i < vars.size(); ++i) {
            if (prog->varNames()[i] == name)
                return vars[i];
        }
        static double none = 0;
        return none;
    };
    slot("a") = 1e-6;
    slot("k") = 0.1;
    slot("tc") = 1.0;
    slot("t0") = 25;
    double& x = slot("x");
    x = 0;
    double out = 0;
    for (auto _ : state) {
        // Writes straight into the program's slot; the first pass has x = 0.5 and gives
        // 25.05000025.
        x += 0.5;
        prog->run(vars.data(), nullptr, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormulaParsedOnce);

static void BM_FormulaReparsedEachTime(benchmark::State& state)
{
    qx::FormulaEval ev;
    ev.setVar("a", 1e-6);
    ev.setVar("k", 0.1);
    ev.setVar("tc", 1.0);
    ev.setVar("t0", 25);
    double x = 0;
    for (auto _ : state) {
        x += 0.5;
        ev.setVar("x", x);
        auto v = ev.evaluate(std::string_view(kFormula));
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormulaReparsedEachTime);

static void BM_FormulaCacheLookup(benchmark::State& state)
{
    qx::FormulaCache cache;
    for (auto _ : state) {
        auto p = cache.get(kFormula);
        benchmark::DoNotOptimize(p.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormulaCacheLookup);

BENCHMARK_MAIN();
