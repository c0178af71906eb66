// The spectrum chart: paint time of 32 channels × 5000 points at 1280 × 720 in both looks, with
// noisy spectra that change from frame to frame (each run paints a new set).
#include "qx_mobile/services/spectrum/spectrum_store.h"
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/utils/clock.h"
#include "qx_mobile/widgets/spectrum_chart.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>
#include <random>

namespace {

// The instance is shared by both benchmarks of this program; the static makes later calls return
// the one already built.
QApplication& app()
{
    static int argc = 1;
    static char name[] = "spectrum_chart_bench";
    static char* argv[] = { name, nullptr };
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

qint64 nowUs() { return qx::nowEpochMicros(); }

// Sets of spectra as an instrument sends them: a few reflection peaks that drift, over noise.
std::vector<qx::SpectrumFrames> spectra(int sets, int channels, int points)
{
    // The fixed seed gives each run the same spectra, so timings can be compared.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 40);
    std::vector<qx::SpectrumFrames> out;
    const qint64 t = nowUs();
    for (int s = 0; s < sets; ++s) {
        qx::SpectrumFrames frames;
        for (int ch = 1; ch <= channels; ++ch) {
            std::vector<double> wl(static_cast<std::size_t>(points)), in(static_cast<std::size_t>(points));
            for (int i = 0; i < points; ++i) {
                // Dividing by points - 1 puts the last sample exactly on 1565000. It needs at
                // least two points, except with zero channels, where this loop is not reached.
                wl[std::size_t(i)] = 1525000 + 40000.0 * i / (points - 1);
                double y = 1500 + noise(rng);
                for (int p = 0; p < 5; ++p) {
                    // Centres and widths are counted in samples. With 5000 points the peaks sit
                    // near 500, 1400, 2300, 3200 and 4100 and sway by up to 15 samples from set to
                    // set. At 500 points a peak covers as many samples, and so about ten times the
                    // wavelength range.
                    const double c = points * (0.1 + 0.18 * p) + 15 * std::sin(s * 0.3 + ch + p);
                    y += (8000 + 200 * ch) * std::exp(-(i - c) * (i - c) / 180.0);
                }
                in[std::size_t(i)] = y;
            }
            frames.push_back(std::make_shared<const qx::SpectrumFrame>(ch, t, std::move(wl), std::move(in), s));
        }
        out.push_back(std::move(frames));
    }
    return out;
}

void BM_SpectrumPaint(benchmark::State& state)
{
    app();
    const int channels = int(state.range(0));
    const int points = int(state.range(1));
    const bool scope = state.range(2) != 0;
    const auto sets = spectra(8, channels, points);
    QImage img(1280, 720, QImage::Format_ARGB32_Premultiplied);
    // Kept outside the loop so that every paint is handed the same scratch object.
    qx::SpectrumPainter::Scratch scratch;
    std::size_t n = 0;
    for (auto _ : state) {
        // There are eight sets even with zero channels, each then empty, so the modulo never
        // divides by zero. Copying the list and finding its viewport are part of the timed work;
        // generating the spectra is not.
        auto frames = std::make_shared<const qx::SpectrumFrames>(sets[n++ % sets.size()]);
        const qx::SpectrumPainter painter({ frames, qx::spectrum_chart::viewportCovering(*frames),
            &qx::QxColors::darkPalette(), 12, scope ? QStringLiteral("scope") : QStringLiteral("basic"), nowUs() });
        img.fill(0xFF101418);
        QPainter p(&img);
        painter.paint(p, img.size(), scratch);
    }
    // The library divides the iteration count by the measured time: 200 paints in 4 s show as 50.
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// Channels, points, scope look. The first case paints without any data and shows the fixed cost;
// the last two differ only in the look.
BENCHMARK(BM_SpectrumPaint)
    ->Args({ 0, 0, 0 })
    ->Args({ 1, 500, 0 })
    ->Args({ 8, 2000, 0 })
    ->Args({ 32, 5000, 0 })
    ->Args({ 32, 5000, 1 })
    ->Unit(benchmark::kMillisecond);

// A whole chart widget as the periodic check builds and paints it after a store change.
void BM_SpectrumChartFrame(benchmark::State& state)
{
    app();
    const bool scope = state.range(0) != 0;
    const auto sets = spectra(8, 32, 5000);
    // Declared before the chart, which keeps a pointer to it, so it is destroyed after the chart.
    qx::SpectrumStore store;
    auto channels = std::make_shared<std::vector<int>>();
    // The same numbers, from 1, that spectra() gives its channels.
    for (int c = 1; c <= 32; ++c)
        channels->push_back(c);
    qx::SpectrumChart::Args a;
    a.store = &store;
    a.channels = channels;
    a.refreshMs = 100000; // built by hand below
    a.plotStyle = scope ? QStringLiteral("scope") : QStringLiteral("basic");
    qx::SpectrumChart chart(std::move(a));
    chart.resize(1280, 720);
    QImage img(1280, 720, QImage::Format_ARGB32_Premultiplied);
    std::size_t n = 0;
    for (auto _ : state) {
        // Each iteration stores a whole set of 32 channels, and this is timed together with the
        // rebuild and the painting. The chart is never shown; render() paints a hidden widget as
        // well.
        for (const auto& f : sets[n++ % sets.size()])
            store.push(f);
        chart.rebuild();
        img.fill(0xFFFFFFFF);
        chart.render(&img);
    }
}
BENCHMARK(BM_SpectrumChartFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
