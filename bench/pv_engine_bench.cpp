/*
 * Times PvEngine::feed on synthetic peak frames, first with 64 real sensors, then with two real
 * sensors plus at most one virtual one. Sensor lists are built as JSON and passed as text, while
 * 16 peak frames are prepared before timing and replayed in turn. The timestamp rises by 1000 on
 * every feed, untimed ones included.
 */
#include "qx_mobile/services/pv/pv_engine.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

// 64 temperature sensors on 8 channels, each with a window of ±1000 pm and the factory alarm record.
qx::Json realSensors(int count)
{
    qx::Json list = qx::Json::array();
    for (int i = 0; i < count; ++i) {
        // Sensors of one channel sit 5000 pm apart, so their windows don't overlap: i = 9 gives
        // channel 2 and wl0 1525000.
        const double wl0 = 1520000.0 + (i % 8) * 5000;
        list.push_back({ { "id", i + 1 }, { "channel", i / 8 + 1 }, { "alertId", 1 },
            { "pv",
                { { "wl", { { "min", wl0 - 1000 }, { "max", wl0 + 1000 } } }, { "fun", "a*x*x + k*x*tc + t0" },
                    { "var",
                        { { { "tc", 1.0 } }, { { "t0", 25.0 } }, { { "wl0", wl0 } }, { { "k", 0.1 } },
                            { { "a", 1e-6 } } } } } } });
    }
    return list;
}

// Peaks stay within -100 to +99 pm of their sensor's wl0, inside its window. For frame 2 and i = 9
// the wavelength is 1525000 + 23 - 100 = 1524923.
std::vector<qx::PvPeak> peaksFor(int count, int frame)
{
    std::vector<qx::PvPeak> peaks;
    for (int i = 0; i < count; ++i)
        peaks.push_back({ i / 8 + 1, qint64(1520000 + (i % 8) * 5000 + (frame * 7 + i) % 200 - 100) });
    return peaks;
}

} // namespace

static void BM_EngineFrame64Sensors(benchmark::State& state)
{
    const QString sensors = QString::fromStdString(realSensors(64).dump());
    const QString alerts; // the factory record
    qx::PvEngine engine;
    std::vector<std::vector<qx::PvPeak>> frames;
    for (int f = 0; f < 16; ++f)
        frames.push_back(peaksFor(64, f));
    qint64 t = 0;
    std::size_t f = 0;
    for (auto _ : state) {
        auto snap = engine.feed(sensors, alerts, frames[f], t += 1000);
        benchmark::DoNotOptimize(snap.get());
        f = (f + 1) % frames.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("frames");
}
BENCHMARK(BM_EngineFrame64Sensors);

// The cost one virtual sensor adds to a frame, per kind, at its usual window.
static void BM_VirtualKind(benchmark::State& state)
{
    static const char* const kinds[] = { "", "MEAN(1,100)", "MEAN_STD(1,100)", "FFT(1,256)", "FFT_AMP(1,256)",
        "AVGS&(1,2)", "RELSTD&(1,2)", "&1*2+&2" };
    const char* fun = kinds[state.range(0)];
    qx::Json list = realSensors(2);
    // An empty fun adds no virtual sensor; that run is the baseline to subtract from the others.
    if (*fun)
        list.push_back({ { "id", 9 }, { "virtual", true }, { "pv", { { "fun", fun } } } });
    const QString sensors = QString::fromStdString(list.dump());
    qx::PvEngine engine;
    qint64 t = 0;
    // These 300 untimed feeds exceed the largest window argument, 256, so timing doesn't include
    // the filling phase.
    for (int i = 0; i < 300; ++i)
        engine.feed(sensors, QString(), peaksFor(2, i), t += 1000);
    std::size_t f = 0;
    std::vector<std::vector<qx::PvPeak>> frames;
    for (int i = 0; i < 16; ++i)
        frames.push_back(peaksFor(2, i));
    for (auto _ : state) {
        auto snap = engine.feed(sensors, QString(), frames[f], t += 1000);
        benchmark::DoNotOptimize(snap.get());
        f = (f + 1) % frames.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(*fun ? fun : "two real sensors, no virtual");
}
// The range indexes kinds directly, so its upper bound must follow the array's length.
BENCHMARK(BM_VirtualKind)->DenseRange(0, 7);

BENCHMARK_MAIN();
