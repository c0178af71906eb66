// The high-speed analysis: our transform and our whole spectrum step against FFTW at every allowed block
// length, and the cost of analysing a 50 kHz stream in real time at the shortest hop.
#include "qx_mobile/services/rawdaq/hs/hs_capture.h"
#include "qx_mobile/services/rawdaq/hs/hs_fft.h"
#include "qx_mobile/services/rawdaq/hs/hs_spectrum.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#ifdef QX_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

void blockSizes(benchmark::internal::Benchmark* b)
{
    for (const int n : qx::hs_spectrum::kAllowedBlocks)
        b->Arg(n);
}

std::vector<double> noise(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v)
        x = dist(gen);
    return v;
}

// Our transform on a fresh copy of the same input each time, so values never grow across runs.
struct Ours {
    explicit Ours(int n)
        : fft(n)
        , srcRe(noise(n, 1))
        , srcIm(noise(n, 2))
        , re(srcRe)
        , im(srcIm)
    { }
    void run()
    {
        std::memcpy(re.data(), srcRe.data(), re.size() * sizeof(double));
        std::memcpy(im.data(), srcIm.data(), im.size() * sizeof(double));
        fft.forward(re.data(), im.data());
        benchmark::DoNotOptimize(re.data());
        benchmark::DoNotOptimize(im.data());
    }
    qx::HsFft fft;
    std::vector<double> srcRe, srcIm, re, im;
};

#ifdef QX_HAVE_FFTW
// FFTW's in-place complex transform of the same size, planned with measurement, given the same copy work.
struct Fftw {
    explicit Fftw(int n)
        : size(std::size_t(n))
    {
        buf = fftw_alloc_complex(size);
        src = fftw_alloc_complex(size);
        plan = fftw_plan_dft_1d(n, buf, buf, FFTW_FORWARD, FFTW_MEASURE);
        const auto re = noise(n, 1);
        const auto im = noise(n, 2);
        for (std::size_t i = 0; i < size; ++i) {
            src[i][0] = re[i];
            src[i][1] = im[i];
        }
    }
    ~Fftw()
    {
        fftw_destroy_plan(plan);
        fftw_free(buf);
        fftw_free(src);
    }
    Fftw(const Fftw&) = delete;
    Fftw& operator=(const Fftw&) = delete;
    void run()
    {
        std::memcpy(buf, src, size * sizeof(fftw_complex));
        fftw_execute(plan);
        benchmark::DoNotOptimize(buf);
    }
    std::size_t size;
    fftw_complex* buf = nullptr;
    fftw_complex* src = nullptr;
    fftw_plan plan = nullptr;
};
#endif

// One transform of the block length given as argument: Ours or, with FFTW, Fftw.
template <class Transform> void BM_Transform(benchmark::State& state)
{
    Transform transform(int(state.range(0)));
    for (auto _ : state)
        transform.run();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_Transform, Ours)->Apply(blockSizes);

void BM_HsAmplitude(benchmark::State& state)
{
    const auto x = noise(int(state.range(0)), 3);
    for (auto _ : state) {
        auto amp = qx::hs_spectrum::hsAmplitude(false, x, qx::HsWindow::hann);
        benchmark::DoNotOptimize(amp.data());
    }
}
BENCHMARK(BM_HsAmplitude)->Apply(blockSizes);

#ifdef QX_HAVE_FFTW
BENCHMARK_TEMPLATE(BM_Transform, Fftw)->Apply(blockSizes);

// Both transforms timed in turn within the same loop; "ratio" is our time over FFTW's.
void BM_HsFftOverFftw(benchmark::State& state)
{
    const int n = int(state.range(0));
    Ours ours(n);
    Fftw fftw(n);
    // Both agree on the result, so the race is fair.
    ours.run();
    fftw.run();
    double worst = 0;
    for (int i = 0; i < n; ++i)
        worst = std::max(worst,
            std::abs(std::complex<double>(ours.re[std::size_t(i)], ours.im[std::size_t(i)])
                - std::complex<double>(fftw.buf[i][0], fftw.buf[i][1])));
    constexpr int reps = 8;
    std::chrono::duration<double> tOurs { 0 }, tFftw { 0 };
    for (auto _ : state) {
        const auto a = Clock::now();
        for (int r = 0; r < reps; ++r)
            ours.run();
        const auto b = Clock::now();
        for (int r = 0; r < reps; ++r)
            fftw.run();
        const auto c = Clock::now();
        tOurs += b - a;
        tFftw += c - b;
    }
    const double runs = double(state.iterations()) * reps;
    state.counters["ours_us"] = tOurs.count() / runs * 1e6;
    state.counters["fftw_us"] = tFftw.count() / runs * 1e6;
    state.counters["ratio"] = tOurs.count() / tFftw.count();
    state.counters["max_diff"] = worst;
}
BENCHMARK(BM_HsFftOverFftw)->Apply(blockSizes)->MinTime(0.5);
#endif

// A long noisy recording with two tones, from which each step takes the next block (50 % hop), so that
// no two runs see the same input.
struct Stream {
    explicit Stream(int block)
        : n(std::size_t(block))
    {
        std::mt19937 gen(5);
        std::normal_distribution<double> dist(0.0, 40.0);
        values.resize(n * 64);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = std::round(
                1520000.0 + 300 * std::sin(0.0137 * double(i)) + 80 * std::sin(0.91 * double(i)) + dist(gen));
    }
    const double* next()
    {
        const double* p = values.data() + at;
        at += n / 2;
        if (at + n > values.size())
            at = 0;
        return p;
    }
    std::size_t n;
    std::vector<double> values;
    std::size_t at = 0;
};

// The whole spectrum step of the capture: mean, window, transform, amplitudes (dB with db).
struct OurStep {
    OurStep(int n, bool db)
        : plan(n, qx::HsWindow::hann)
        , out(std::size_t(n / 2))
        , db(db)
    { }
    void run(const double* x)
    {
        plan.run(db, std::span<const double>(x, std::size_t(plan.block())), out);
        benchmark::DoNotOptimize(out.data());
    }
    qx::hs_spectrum::HsAmplitudePlan plan;
    std::vector<double> out;
    bool db;
};

#ifdef QX_HAVE_FFTW
// The same step around FFTW's real-input transform, planned with measurement, with the same mean,
// window and amplitude arithmetic written plainly.
struct FftwStep {
    FftwStep(int n, bool db)
        : size(std::size_t(n))
        , db(db)
    {
        in = fftw_alloc_real(size);
        spec = fftw_alloc_complex(size / 2 + 1);
        plan = fftw_plan_dft_r2c_1d(n, in, spec, FFTW_MEASURE);
        table.resize(size);
        for (std::size_t j = 0; j < size; ++j) {
            table[j] = qx::hs_spectrum::hsWindow(qx::HsWindow::hann, int(j), n);
            sum += table[j];
        }
        out.resize(size / 2);
    }
    ~FftwStep()
    {
        fftw_destroy_plan(plan);
        fftw_free(in);
        fftw_free(spec);
    }
    FftwStep(const FftwStep&) = delete;
    FftwStep& operator=(const FftwStep&) = delete;
    void run(const double* x)
    {
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (std::size_t j = 0; j < size; j += 4) {
            s0 += x[j];
            s1 += x[j + 1];
            s2 += x[j + 2];
            s3 += x[j + 3];
        }
        const double mean = ((s0 + s1) + (s2 + s3)) / double(size);
        for (std::size_t j = 0; j < size; ++j)
            in[j] = (x[j] - mean) * table[j];
        fftw_execute(plan);
        for (std::size_t k = 0; k < size / 2; ++k) {
            double a = std::sqrt(spec[k][0] * spec[k][0] + spec[k][1] * spec[k][1]) / sum;
            if (k > 0)
                a *= 2.0;
            out[k] = db ? 20.0 * std::log10(std::max(a, 1e-12)) : a;
        }
        benchmark::DoNotOptimize(out.data());
    }
    std::size_t size;
    bool db;
    double* in = nullptr;
    fftw_complex* spec = nullptr;
    fftw_plan plan = nullptr;
    std::vector<double> table;
    double sum = 0;
    std::vector<double> out;
};

// Both whole steps timed in turn on the same blocks; "ratio" is our time over FFTW's. Args: block, db.
void BM_SpectrumStepOverFftw(benchmark::State& state)
{
    const int n = int(state.range(0));
    const bool db = state.range(1) != 0;
    Stream stream(n);
    OurStep ours(n, db);
    FftwStep fftw(n, db);
    double worst = 0;
    {
        const double* x = stream.next();
        ours.run(x);
        fftw.run(x);
        for (std::size_t k = 1; k < ours.out.size(); ++k)
            worst = std::max(worst, std::abs(ours.out[k] - fftw.out[k]));
    }
    constexpr int reps = 8;
    std::chrono::duration<double> tOurs { 0 }, tFftw { 0 };
    for (auto _ : state) {
        const auto a = Clock::now();
        for (int r = 0; r < reps; ++r)
            ours.run(stream.next());
        const auto b = Clock::now();
        for (int r = 0; r < reps; ++r)
            fftw.run(stream.next());
        const auto c = Clock::now();
        tOurs += b - a;
        tFftw += c - b;
    }
    const double runs = double(state.iterations()) * reps;
    state.counters["ours_us"] = tOurs.count() / runs * 1e6;
    state.counters["fftw_us"] = tFftw.count() / runs * 1e6;
    state.counters["ratio"] = tOurs.count() / tFftw.count();
    state.counters["max_diff"] = worst;
}
BENCHMARK(BM_SpectrumStepOverFftw)->ArgsProduct({ { 1024, 2048, 4096, 8192, 16384 }, { 0, 1 } })->MinTime(0.5);
#endif

// One second of a 50 kHz stream through the capture at the shortest hop (75 % overlap);
// "core_pct" is the share of one core that keeping up needs. Args: block, channels, shown channels.
void BM_HsCaptureStream50k(benchmark::State& state)
{
    const int block = int(state.range(0));
    const int channels = int(state.range(1));
    const int shownCount = int(state.range(2));
    std::vector<int> shown;
    for (int k = 0; k < shownCount; ++k)
        shown.push_back(k);
    qx::HsCapture cap;
    cap.configure({ .sampleHz = 50000,
        .channels = channels,
        .shown = shown,
        .block = block,
        .window = qx::HsWindow::hann,
        .overlapPercent = 75,
        .db = true,
        .displayKeep = 200000 });
    constexpr int rate = 50000;
    // Precomputed rows: a 1234.5 Hz tone on every channel, so the loop measures the capture only.
    std::vector<int> rows(std::size_t(rate) * std::size_t(channels));
    for (int i = 0; i < rate; ++i)
        for (int k = 0; k < channels; ++k)
            rows[std::size_t(i) * std::size_t(channels) + std::size_t(k)]
                = 1520000 + k * 1000 + int(std::lround(300 * std::sin(2 * 3.141592653589793 * 1234.5 * i / rate)));
    std::chrono::duration<double> spent { 0 };
    for (auto _ : state) {
        const auto a = Clock::now();
        for (int i = 0; i < rate; ++i)
            cap.push(cap.samples(),
                std::span<const int>(rows.data() + std::size_t(i) * std::size_t(channels), std::size_t(channels)));
        spent += Clock::now() - a;
        benchmark::DoNotOptimize(cap.spectrum());
    }
    state.counters["core_pct"] = spent.count() / double(state.iterations()) * 100.0;
    state.counters["spectra_per_s"] = double(rate) / qx::hs_spectrum::hsHop(block, 75);
}
BENCHMARK(BM_HsCaptureStream50k)
    ->Args({ 1024, 1, 1 })
    ->Args({ 16384, 1, 1 })
    ->Args({ 4096, 18, 2 })
    ->Args({ 1024, 36, 36 })
    ->Args({ 16384, 36, 36 })
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
