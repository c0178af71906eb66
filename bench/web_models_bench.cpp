// Reading the instrument's spectrum replies: the spectrum view polls them and the live channel pushes them.
#include "qx_mobile/models/spectrum_frame.h"
#include "qx_mobile/services/api/device_endpoints.h"

#include <benchmark/benchmark.h>

namespace {
// Builds one reply body in memory and times parsing it together with reading the frames out of it.
// The body is made before the timed loop, so the cost of building it is not counted.
QByteArray spectraReply(int channels, int points)
{
    qx::Json data = qx::Json::object();
    for (int ch = 1; ch <= channels; ++ch) {
        qx::Json wl = qx::Json::array();
        qx::Json in = qx::Json::array();
        for (int i = 0; i < points; ++i) {
            wl.push_back(1510000.0 + 40.0 * i);
            in.push_back(1000.0 * (i % 97) / 97.0);
        }
        data[std::to_string(ch)]
            = qx::Json { { "channel", ch }, { "counter", 1 }, { "wavelength", wl }, { "intensity", in } };
    }
    return qx::json::dump(qx::Json { { "data", data } }, -1);
}
} // namespace

static void BM_SpectrumReply(benchmark::State& state)
{
    const QByteArray body = spectraReply(int(state.range(0)), int(state.range(1)));
    // A constant time keeps the input the same for each iteration and leaves reading the clock out
    // of the measurement.
    const qint64 now = 1777622400000000;
    for (auto _ : state) {
        const auto j = qx::json::parseLenient(body);
        auto frames = qx::readSpectrumMap(*j, now);
        benchmark::DoNotOptimize(frames);
    }
    // Each iteration parses the whole body once, so the rate is in bytes of JSON text.
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_SpectrumReply)->Args({ 1, 2000 })->Args({ 8, 2000 });
BENCHMARK_MAIN();
