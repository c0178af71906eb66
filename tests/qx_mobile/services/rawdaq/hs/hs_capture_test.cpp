/*
 * Checks the high-speed capture from the arithmetic up: first the hop, windows, transforms,
 * amplitude spectra and envelopes as free functions, then HsCapture, which feeds on rows of
 * samples. The transforms are compared with a direct sum over all samples, the other results with
 * values worked out by hand. In the capture tests a configuration is set first, rows are pushed
 * one at a time, and the rings, blocks, mean spectrum and trigger are read back through accessors.
 * Each test builds its own objects and shares no state with the others, so their order does not
 * matter.
 */
#include "qx_mobile/services/rawdaq/hs/hs_capture.h"
#include "qx_mobile/services/rawdaq/hs/hs_fft.h"
#include "qx_mobile/services/rawdaq/hs/hs_spectrum.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <random>

using namespace qx;

namespace {

constexpr double kPi = std::numbers::pi;

// Calls f and gives the fault's text, or "no fault".
template <class F> QString faultOf(F&& f)
{
    // Only HsFault is turned into text. Another exception type passes through and makes GoogleTest
    // fail the test, so a wrong kind of error is not mistaken for "no fault".
    try {
        f();
    } catch (const HsFault& e) {
        return e.message();
    }
    return QStringLiteral("no fault");
}

// Pushes one-channel rows with the running sample count as index, as the controller does.
void pushAll(HsCapture& cap, const std::vector<int>& values)
{
    // The index is read before the push, so the first row after a start or a reset gets 0. The
    // capture must be configured for one channel, since push refuses a row of another length.
    for (const int v : values) {
        const int row[] = { v };
        cap.push(cap.samples(), row);
    }
}

// Gives n samples holding the stated number of cycles. A whole number puts the tone exactly on
// that bin: 50 cycles in 1024 samples peak at bin 50. The default phase of 0.3 rad spreads the
// tone over both the real and the imaginary part of its bin.
std::vector<double> sine(int n, double cycles, double amplitude, double offset, double phase = 0.3)
{
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j)
        x[std::size_t(j)] = offset + amplitude * std::sin(2 * kPi * cycles * j / n + phase);
    return x;
}

} // namespace

TEST(HsSpectrum, HopForEveryOverlapAndFaults)
{
    // The hop is the part of the block that is not overlapped, rounded down to whole samples: 1024
    // × 33 ÷ 100 = 337.92 gives 337, and 16384 × 33 ÷ 100 = 5406.72 gives 5406.
    const struct {
        int block, overlap, hop;
    } cases[] = { { 1024, 0, 1024 }, { 1024, 50, 512 }, { 1024, 67, 337 }, { 1024, 75, 256 }, { 16384, 67, 5406 },
        { 16384, 75, 4096 }, { 2048, 50, 1024 } };
    for (const auto& c : cases)
        EXPECT_EQ(hs_spectrum::hsHop(c.block, c.overlap), c.hop) << c.block << "/" << c.overlap;

    // 3000 lies in the range but is no power of two, while 512 is a power of two but below the
    // smallest block of 1024; both give the same text.
    EXPECT_EQ(faultOf([] { hs_spectrum::hsHop(3000, 50); }), QStringLiteral("块长不在允许范围"));
    EXPECT_EQ(faultOf([] { hs_spectrum::hsHop(512, 50); }), QStringLiteral("块长不在允许范围"));
    EXPECT_EQ(faultOf([] { hs_spectrum::hsHop(1024, 60); }), QStringLiteral("重叠只能是 0、50、67、75"));
    EXPECT_EQ(faultOf([] { hs_spectrum::hsHop(1024, 100); }), QStringLiteral("重叠只能是 0、50、67、75"));
}

TEST(HsSpectrum, WindowsArePeriodic)
{
    const int n = 1024;
    // At 0, n/4 and n/2 the cosine terms are only 1, 0 or −1, so the flattop values are plain sums
    // of its coefficients. At n/4 the odd terms vanish and the second one changes sign, which
    // leaves a0 − a2 + a4.
    const struct {
        HsWindow w;
        double at0, atQuarter, atHalf;
    } cases[] = {
        { HsWindow::rect, 1, 1, 1 },
        { HsWindow::hann, 0, 0.5, 1 },
        { HsWindow::hamming, 0.08, 0.54, 1 },
        { HsWindow::flattop, 0.21557895 - 0.41663158 + 0.277263158 - 0.083578947 + 0.006947368,
            0.21557895 - 0.277263158 + 0.006947368, 0.21557895 + 0.41663158 + 0.277263158 + 0.083578947 + 0.006947368 },
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(hs_spectrum::hsWindow(c.w, 0, n), c.at0, 1e-12) << int(c.w);
        EXPECT_NEAR(hs_spectrum::hsWindow(c.w, n / 4, n), c.atQuarter, 1e-12) << int(c.w);
        EXPECT_NEAR(hs_spectrum::hsWindow(c.w, n / 2, n), c.atHalf, 1e-12) << int(c.w);
        // Periodic, not symmetric: the value at n would repeat the one at 0, and i mirrors n − i.
        EXPECT_NEAR(hs_spectrum::hsWindow(c.w, 1, n), hs_spectrum::hsWindow(c.w, n - 1, n), 1e-12) << int(c.w);
    }
}

TEST(HsFftTest, MatchesDirectTransform)
{
    // A fixed seed gives the same input on every run, so a failure can be repeated.
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> dist(-1000.0, 1000.0);
    for (const int n : { 1, 2, 4, 8, 16, 32, 256, 1024 }) {
        std::vector<double> re(static_cast<std::size_t>(n)), im(static_cast<std::size_t>(n));
        for (int j = 0; j < n; ++j) {
            re[std::size_t(j)] = dist(gen);
            im[std::size_t(j)] = dist(gen);
        }
        std::vector<std::complex<double>> want(static_cast<std::size_t>(n));
        // The plain O(n²) definition of the transform serves as reference. The product j·k is
        // formed in 64 bits and reduced modulo n before it becomes an angle, which keeps the angle
        // below one turn and so avoids rounding loss for large products.
        for (int k = 0; k < n; ++k) {
            std::complex<double> s;
            for (int j = 0; j < n; ++j)
                s += std::complex<double>(re[std::size_t(j)], im[std::size_t(j)])
                    * std::polar(1.0, -2 * kPi * double((std::int64_t(j) * k) % n) / n);
            want[std::size_t(k)] = s;
        }
        // forward overwrites both arrays with the result, so the reference has to be computed
        // before this call.
        HsFft(n).forward(re.data(), im.data());
        double worst = 0;
        for (int k = 0; k < n; ++k)
            worst = std::max(
                worst, std::abs(std::complex<double>(re[std::size_t(k)], im[std::size_t(k)]) - want[std::size_t(k)]));
        // The bound grows with n and with the input range of 1000, because the sums and their
        // rounding errors grow with both.
        EXPECT_LT(worst, 1e-8 * n * 1000) << "n=" << n;
    }
    // Length 1 is a valid transform that changes nothing, so the refused lengths are zero,
    // negative numbers and those that are not powers of two. The error here is
    // std::invalid_argument, not HsFault.
    for (const int bad : { 0, -4, 3, 1000 })
        EXPECT_THROW(HsFft { bad }, std::invalid_argument) << bad;
}

TEST(HsFftTest, RealPowerMatchesDirectTransform)
{
    // Every length from the smallest on (odd and even powers of two take different first stages), with
    // and without a window, around an offset like the pm values of a real block.
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> dist(-500.0, 500.0);
    for (const int n : { 2, 4, 8, 16, 32, 64, 512, 1024, 2048 }) {
        for (const bool windowed : { false, true }) {
            const double offset = 1520000.0;
            std::vector<double> x(static_cast<std::size_t>(n)), w(static_cast<std::size_t>(n));
            for (int j = 0; j < n; ++j) {
                x[std::size_t(j)] = offset + dist(gen);
                w[std::size_t(j)] = windowed ? hs_spectrum::hsWindow(HsWindow::flattop, j, n) : 1.0;
            }
            double peak = 0;
            std::vector<double> want(static_cast<std::size_t>(n / 2));
            for (int k = 0; k < n / 2; ++k) {
                std::complex<double> s;
                // The offset is taken off before the window is applied. The other way round, the
                // window's own shape times 1520000 would remain in the low bins and swamp the
                // values of at most 500.
                for (int j = 0; j < n; ++j)
                    s += (x[std::size_t(j)] - offset) * w[std::size_t(j)]
                        * std::polar(1.0, -2 * kPi * double((std::int64_t(j) * k) % n) / n);
                want[std::size_t(k)] = std::norm(s);
                peak = std::max(peak, want[std::size_t(k)]);
            }
            // The work arrays need only n/2 entries for n real samples. The powers start at −1, a
            // value no squared magnitude can have, to mark bins that have not been written.
            std::vector<double> re(static_cast<std::size_t>(n / 2)), im(re.size()), power(re.size(), -1.0);
            // A null window pointer means no weighting, and must give the same powers as a window
            // of ones.
            HsRealFft(n).power(x.data(), windowed ? w.data() : nullptr, offset, re.data(), im.data(), power.data());
            // The tolerance is relative to the strongest bin, since rounding errors from strong
            // bins also reach weak ones, where a relative check per bin would be too strict.
            for (int k = 0; k < n / 2; ++k)
                ASSERT_NEAR(power[std::size_t(k)], want[std::size_t(k)], 1e-9 * peak) << "n=" << n << " k=" << k;
        }
    }
    // Unlike HsFft, the real transform refuses length 1 as well, because its smallest result is
    // one bin from two samples.
    for (const int bad : { 0, 1, 3, 1000 })
        EXPECT_THROW(HsRealFft { bad }, std::invalid_argument) << bad;
}

TEST(HsSpectrum, SineLandsInItsBinWithItsAmplitude)
{
    // Whole numbers of cycles per block: the peak sits exactly on a bin at k × sampleHz ÷ n Hz.
    const struct {
        int n;
        double cycles;
        HsWindow w;
    } cases[] = { { 1024, 50, HsWindow::rect }, { 1024, 50, HsWindow::hann }, { 1024, 10, HsWindow::hamming },
        { 1024, 300, HsWindow::flattop }, { 16384, 1000, HsWindow::rect }, { 16384, 8000, HsWindow::hann },
        { 16384, 5000, HsWindow::flattop } };
    for (const auto& c : cases) {
        const double amplitude = 37.5;
        const auto amp = hs_spectrum::hsAmplitude(false, sine(c.n, c.cycles, amplitude, 1520000.0), c.w);
        // Bins run from 0 to n/2 − 1, so the one at half the sample rate is not part of the
        // result.
        ASSERT_EQ(amp.size(), std::size_t(c.n / 2));
        const auto peak = std::size_t(std::max_element(amp.begin(), amp.end()) - amp.begin());
        EXPECT_EQ(peak, std::size_t(c.cycles)) << c.n << " " << int(c.w);
        // The amplitude comes out as the sine's own peak value whatever the window, which means
        // the result is scaled for the window's gain and for the half of the tone that lies at
        // negative frequencies.
        EXPECT_NEAR(amp[peak], amplitude, 1e-6 * amplitude) << c.n << " " << int(c.w);
        EXPECT_NEAR(amp[0], 0.0, 1e-6) << "the mean is removed";
        if (c.w == HsWindow::rect) {
            // No leakage for a rectangular window on a bin centre.
            for (std::size_t k = 0; k < amp.size(); ++k) {
                if (k != peak) {
                    ASSERT_NEAR(amp[k], 0.0, 1e-6) << k;
                }
            }
        }
        // A periodic Hann window spreads a centred tone into just the two neighbouring bins, each
        // at half the height: 37.5 in the peak gives 18.75 beside it.
        if (c.w == HsWindow::hann && peak + 1 < amp.size()) {
            EXPECT_NEAR(amp[peak + 1], amplitude / 2, 1e-6 * amplitude);
        }
    }

    // In dB: 20·log10 of the linear amplitude.
    const auto lin = hs_spectrum::hsAmplitude(false, sine(2048, 100, 10.0, 0.0), HsWindow::hann);
    const auto db = hs_spectrum::hsAmplitude(true, sine(2048, 100, 10.0, 0.0), HsWindow::hann);
    // Amplitude 10 gives 20·log10(10) = 20 dB, and its Hann neighbour of 5 about 13.98 dB.
    EXPECT_NEAR(db[100], 20.0, 1e-9);
    EXPECT_NEAR(db[101], 20 * std::log10(lin[101]), 1e-9);
}

TEST(HsSpectrum, ConstantBlockAndFaults)
{
    // The sum of 1024 equal whole numbers and its mean are exact in a double, so removing the mean
    // leaves true zeros and the rectangular case can be compared with ==.
    const std::vector<double> flat(1024, 1520123.0);
    for (const double a : hs_spectrum::hsAmplitude(false, flat, HsWindow::rect))
        ASSERT_EQ(a, 0.0);
    // Zero amplitude has no logarithm, so silence reads as −240 dB, the level of an amplitude of
    // 1e-12, instead of minus infinity.
    for (const double a : hs_spectrum::hsAmplitude(true, flat, HsWindow::rect))
        ASSERT_EQ(a, -240.0);
    for (const double a : hs_spectrum::hsAmplitude(false, flat, HsWindow::hann))
        ASSERT_NEAR(a, 0.0, 1e-9);

    // One NaN sample reaches every bin, since each bin sums over the whole block. It has to stay
    // visible as NaN in dB too and must not end up as the −240 of a silent block.
    std::vector<double> withNan(4096, 1.0);
    withNan[17] = std::numeric_limits<double>::quiet_NaN();
    for (const double a : hs_spectrum::hsAmplitude(true, withNan, HsWindow::hann))
        ASSERT_TRUE(std::isnan(a));

    // Covers the empty block, lengths that are no power of two, and 32768, which is a power of two
    // but above the largest block of 16384.
    for (const std::size_t n : { 0u, 1u, 1000u, 1023u, 32768u }) {
        const std::vector<double> x(n, 1.0);
        EXPECT_EQ(
            faultOf([&] { hs_spectrum::hsAmplitude(false, x, HsWindow::hann); }), QStringLiteral("块长不在允许范围"))
            << n;
    }
}

TEST(HsSpectrum, EnvelopeBuckets)
{
    const std::vector<double> ten = { 5, 1, 9, 2, 8, 3, 7, 4, 6, 0 };
    auto env = hs_spectrum::hsEnvelope(ten, 3); // buckets [0,3) [3,6) [6,10)
    EXPECT_EQ(env.minima, (std::vector<double> { 1, 2, 0 }));
    EXPECT_EQ(env.maxima, (std::vector<double> { 9, 8, 7 }));

    // More buckets than values: each bucket still holds at least its start value.
    const std::vector<double> three = { 1, 2, 3 };
    env = hs_spectrum::hsEnvelope(three, 5);
    EXPECT_EQ(env.minima, (std::vector<double> { 1, 1, 2, 2, 3 }));
    EXPECT_EQ(env.maxima, (std::vector<double> { 1, 1, 2, 2, 3 }));

    env = hs_spectrum::hsEnvelope(ten, 1);
    EXPECT_EQ(env.minima, std::vector<double> { 0 });
    EXPECT_EQ(env.maxima, std::vector<double> { 9 });

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN behind the bucket's first value is passed over, which leaves 2 and 6. In first place
    // it sticks, as no comparison with NaN is true and so nothing replaces it.
    const std::vector<double> laterNan = { 4, nan, 6, 2 };
    env = hs_spectrum::hsEnvelope(laterNan, 1);
    EXPECT_EQ(env.minima[0], 2);
    EXPECT_EQ(env.maxima[0], 6);
    const std::vector<double> firstNan = { nan, 1, 2 };
    env = hs_spectrum::hsEnvelope(firstNan, 1);
    EXPECT_TRUE(std::isnan(env.minima[0]) && std::isnan(env.maxima[0]));

    EXPECT_EQ(faultOf([] { hs_spectrum::hsEnvelope({}, 4); }), QStringLiteral("没有可画的点"));
    EXPECT_EQ(faultOf([&] { hs_spectrum::hsEnvelope(ten, 0); }), QStringLiteral("没有可画的点"));
}

TEST(HsCaptureTest, StartValues)
{
    const HsCapture cap;
    EXPECT_EQ(cap.sampleHz(), 20000);
    EXPECT_EQ(cap.channels(), 1);
    EXPECT_EQ(cap.shown(), std::vector<int> { 0 });
    EXPECT_EQ(cap.block(), 1024);
    EXPECT_EQ(cap.window(), HsWindow::hann);
    EXPECT_EQ(cap.overlapPercent(), 50);
    EXPECT_FALSE(cap.db());
    EXPECT_EQ(cap.displayKeep(), 5000);
    EXPECT_EQ(cap.average(), HsAverage::linear);
    EXPECT_FALSE(cap.frozen());
    EXPECT_EQ(cap.samples(), 0);
    EXPECT_FALSE(cap.triggerAt());
    EXPECT_FALSE(cap.spectrum());
    ASSERT_EQ(cap.rings().size(), 1u);
    EXPECT_EQ(cap.rings()[0].capacity, 5000);
    ASSERT_EQ(cap.blocks().size(), 1u);
    // The block buffer has its full length from the start, so its size says nothing about how many
    // samples it holds; fill() does.
    EXPECT_EQ(cap.blocks()[0].size(), 1024u);
    // One empty series for the one shown channel, which is not the same as no series at all.
    EXPECT_EQ(cap.series(), std::vector<std::vector<double>> { {} });
}

TEST(HsCaptureTest, ConfigureRangesRefuseAndKeepEverything)
{
    using C = HsCapture::Config;
    const struct {
        C config;
        bool ok;
    } cases[] = {
        { { .sampleHz = 0 }, false },
        { { .sampleHz = 1 }, true },
        { { .sampleHz = 50000 }, true },
        { { .sampleHz = 50001 }, false },
        { { .channels = 0 }, false },
        { { .channels = 1 }, true },
        { { .channels = 36 }, true },
        { { .channels = 37 }, false },
        { { .block = 3000 }, false },
        { { .block = 512 }, false },
        { { .block = 32768 }, false },
        { { .block = 16384 }, true },
        { { .block = 2048 }, true },
        { { .overlapPercent = 60 }, false },
        { { .overlapPercent = 67 }, true },
        { { .overlapPercent = -50 }, false },
        { { .displayKeep = 1 }, false },
        { { .displayKeep = 2 }, true },
        { { .displayKeep = 200000 }, true },
        { { .displayKeep = 200001 }, false },
        // One bad value refuses the good ones given with it.
        { { .sampleHz = 1000, .channels = 4, .block = 3000 }, false },
    };
    for (const auto& c : cases) {
        HsCapture cap;
        // Channels, shown list and window start away from their defaults, so a refused call that
        // fell back to defaults would be noticed as well as one that applied part of its values.
        ASSERT_TRUE(cap.configure({ .channels = 4, .shown = std::vector<int> { 2, 0 }, .window = HsWindow::flattop }));
        EXPECT_EQ(cap.configure(c.config), c.ok);
        if (!c.ok) {
            EXPECT_EQ(cap.sampleHz(), 20000);
            EXPECT_EQ(cap.channels(), 4);
            EXPECT_EQ(cap.shown(), (std::vector<int> { 2, 0 }));
            EXPECT_EQ(cap.block(), 1024);
            EXPECT_EQ(cap.window(), HsWindow::flattop);
            EXPECT_EQ(cap.overlapPercent(), 50);
            EXPECT_EQ(cap.displayKeep(), 5000);
        }
    }
}

TEST(HsCaptureTest, ShownIsFilteredAndKeepsGivenOrder)
{
    HsCapture cap;
    // The second 1 is a duplicate and 40 is beyond the 8 channels. Both are dropped without
    // refusing the call, and each remaining index gets its own ring and block.
    ASSERT_TRUE(cap.configure({ .channels = 8, .shown = std::vector<int> { 5, 1, 1, 40 } }));
    EXPECT_EQ(cap.shown(), (std::vector<int> { 5, 1 }));
    EXPECT_EQ(cap.rings().size(), 2u);
    EXPECT_EQ(cap.blocks().size(), 2u);

    // Fewer channels drop the current indices beyond them.
    ASSERT_TRUE(cap.configure({ .channels = 3 }));
    EXPECT_EQ(cap.shown(), std::vector<int> { 1 });
    ASSERT_TRUE(cap.configure({ .shown = std::vector<int> { -1, 2, 0, 2, 3 } }));
    EXPECT_EQ(cap.shown(), (std::vector<int> { 2, 0 }));

    // Nothing shown: rows are still counted, nothing is stored and no trigger is watched.
    ASSERT_TRUE(cap.configure({ .shown = std::vector<int> {} }));
    EXPECT_TRUE(cap.shown().empty());
    const int row[] = { 1520000, 1521000, 1522000 };
    cap.push(0, row);
    EXPECT_EQ(cap.samples(), 1);
    EXPECT_TRUE(cap.series().empty());
    EXPECT_TRUE(cap.trigHistory().empty());
}

// Once a row has been counted, sample rate, channel count and block length are fixed until
// resetSession. Window, overlap, dB and ring length stay changeable, at the price of the stored
// samples.
TEST(HsCaptureTest, PushedSamplesFixRateChannelsAndBlock)
{
    HsCapture cap;
    pushAll(cap, { 1520000 });
    EXPECT_FALSE(cap.configure({ .sampleHz = 50000 }));
    EXPECT_FALSE(cap.configure({ .channels = 2 }));
    EXPECT_FALSE(cap.configure({ .block = 2048 }));
    // The same values are no change.
    EXPECT_TRUE(cap.configure({ .sampleHz = 20000, .channels = 1, .block = 1024 }));
    EXPECT_TRUE(cap.configure({ .db = true }));
    EXPECT_TRUE(cap.db());
    EXPECT_TRUE(cap.configure({ .window = HsWindow::rect, .overlapPercent = 75, .displayKeep = 10 }));
    // The running count goes on although the rings are emptied, so indices taken from it do not
    // start again in the middle of a session.
    EXPECT_EQ(cap.samples(), 1);
    EXPECT_EQ(cap.series()[0].size(), 0u) << "an accepted configure empties the rings";

    cap.resetSession();
    EXPECT_TRUE(cap.configure({ .sampleHz = 50000, .channels = 2, .block = 2048 }));
    EXPECT_TRUE(cap.db()) << "a reset keeps the configuration";
}

TEST(HsCaptureTest, RowOfWrongLengthIsAFault)
{
    HsCapture cap;
    ASSERT_TRUE(cap.configure({ .channels = 3 }));
    const std::vector<int> two = { 1, 2 };
    // The length is checked before anything is counted or stored, so a refused row leaves no trace
    // in the count or the rings.
    EXPECT_EQ(faultOf([&] { cap.push(0, two); }), QStringLiteral("这一帧是 2 路，配置是 3 路"));
    EXPECT_EQ(faultOf([&] { cap.push(0, {}); }), QStringLiteral("这一帧是 0 路，配置是 3 路"));
    EXPECT_EQ(cap.samples(), 0);
    EXPECT_EQ(cap.series()[0].size(), 0u);
}

TEST(HsCaptureTest, RingWrapsAroundOldestFirst)
{
    HsCapture cap;
    ASSERT_TRUE(cap.configure({ .channels = 2, .shown = std::vector<int> { 1, 0 }, .displayKeep = 3 }));
    // The steps add up to 2, 3, 4 and 9 pushes into three slots. After the fourth push 101 is gone
    // and 102 leads, and after the ninth 107 to 109 remain. Series follow the order of the shown
    // list, so channel 1 comes first.
    const struct {
        int pushes;
        std::vector<double> second; // channel 1, shown first
    } steps[] = { { 2, { 101, 102 } }, { 1, { 101, 102, 103 } }, { 1, { 102, 103, 104 } }, { 5, { 107, 108, 109 } } };
    int next = 1;
    for (const auto& s : steps) {
        for (int i = 0; i < s.pushes; ++i, ++next) {
            const int row[] = { next, 100 + next };
            cap.push(cap.samples(), row);
        }
        const auto series = cap.series();
        ASSERT_EQ(series.size(), 2u);
        EXPECT_EQ(series[0], s.second) << "after " << next - 1;
        std::vector<double> first;
        for (const double v : s.second)
            first.push_back(v - 100);
        EXPECT_EQ(series[1], first);
    }
    EXPECT_EQ(cap.rings()[0].count, 3);
    // Nine pushes are three full turns of the ring, which brings head back to slot 0.
    EXPECT_EQ(cap.rings()[0].head, 0);
}

TEST(HsCaptureTest, FrozenCountsButStoresNothing)
{
    HsCapture cap;
    ASSERT_TRUE(cap.configure({ .block = 1024, .overlapPercent = 0 }));
    // Of 1100 counted rows only 1000 are in the block, so no spectrum exists yet. The 24 rows
    // after the freeze complete it, 1000 + 24 = 1024, and the block then joins samples from both
    // sides of the pause.
    pushAll(cap, std::vector<int>(1000, 1520000));
    cap.setFrozen(true);
    pushAll(cap, std::vector<int>(100, 1520000));
    EXPECT_EQ(cap.samples(), 1100);
    EXPECT_EQ(cap.fill(), 1000);
    EXPECT_EQ(cap.series()[0].size(), 1000u);
    EXPECT_FALSE(cap.spectrum());
    cap.setFrozen(false);
    pushAll(cap, std::vector<int>(24, 1520000));
    EXPECT_TRUE(cap.spectrum());
}

TEST(HsCaptureTest, SpectraFollowTheHop)
{
    // The first spectrum needs a full block, each later one only a hop of new samples. With 67 %
    // the hop is 337, which gives 1024, 1361 and 1698.
    const struct {
        int block, overlap;
        std::vector<int> firstSpectra; // sample counts at which meanCount rises
    } cases[] = {
        { 1024, 75, { 1024, 1280, 1536, 1792 } },
        { 1024, 67, { 1024, 1361, 1698 } },
        { 1024, 50, { 1024, 1536, 2048 } },
        { 1024, 0, { 1024, 2048, 3072 } },
    };
    for (const auto& c : cases) {
        HsCapture cap;
        ASSERT_TRUE(cap.configure({ .block = c.block, .overlapPercent = c.overlap }));
        std::vector<int> at;
        int count = 0;
        std::mt19937 gen(1);
        std::uniform_int_distribution<int> pm(1519000, 1521000);
        while (int(at.size()) < int(c.firstSpectra.size())) {
            // Rows go in singly so that the sample count can be read at the very row that raises
            // meanCount.
            pushAll(cap, { pm(gen) });
            if (cap.meanCount() != count) {
                count = cap.meanCount();
                at.push_back(int(cap.samples()));
            }
        }
        EXPECT_EQ(at, c.firstSpectra) << c.overlap;
        EXPECT_EQ(cap.spectrum()->size(), std::size_t(c.block / 2));
    }
}

TEST(HsCaptureTest, OverlapKeepsTheTailOfEveryBlock)
{
    HsCapture cap;
    ASSERT_TRUE(cap.configure({ .channels = 2, .shown = std::vector<int> { 0, 1 }, .overlapPercent = 75 }));
    for (int i = 0; i < 1024; ++i) {
        const int row[] = { i, -i };
        cap.push(i, row);
    }
    // With a hop of 256 the newest 1024 − 256 = 768 samples move to the front as the start of the
    // next block, so index 0 holds sample 256 and index 767 holds sample 1023. The negated second
    // channel shows that each buffer moves its own data.
    EXPECT_EQ(cap.fill(), 768);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(cap.blocks()[std::size_t(k)][0], (k == 0 ? 256.0 : -256.0));
        EXPECT_EQ(cap.blocks()[std::size_t(k)][767], (k == 0 ? 1023.0 : -1023.0));
    }
}

TEST(HsCaptureTest, MeanOfBlockSpectra)
{
    // Block 1024 without overlap: a sine of amplitude 100 then one of 300 in bin 64 average to 200,
    // in dB to the mean of 40 dB and 20·log10(300).
    for (const bool db : { false, true }) {
        HsCapture cap;
        ASSERT_TRUE(cap.configure({ .window = HsWindow::rect, .overlapPercent = 0, .db = db }));
        std::vector<int> rows;
        for (const double amplitude : { 100.0, 300.0 }) {
            for (const double v : sine(1024, 64, amplitude, 1520000.0, 0.0))
                rows.push_back(int(std::lround(v)));
        }
        pushAll(cap, rows);
        ASSERT_EQ(cap.meanCount(), 2);
        ASSERT_TRUE(cap.spectrum());
        const double got = (*cap.spectrum())[64];
        // In dB mode the dB values themselves are averaged: (40 + 49.54) ÷ 2 is about 44.77,
        // whereas the dB value of the mean amplitude 200 would be 46.02.
        const double want = db ? (40.0 + 20 * std::log10(300.0)) / 2 : 200.0;
        EXPECT_NEAR(got, want, db ? 0.01 : 0.5) << db;
        EXPECT_EQ(cap.meanSpectrum(), cap.spectrum());
    }
}

TEST(HsCaptureTest, PmRowsAtBothBlockEnds)
{
    // Integer pm rows through the capture: the rounding of samples costs well under 1 % of the amplitude.
    for (const int block : { 1024, 16384 }) {
        HsCapture cap;
        ASSERT_TRUE(cap.configure({ .sampleHz = 50000, .block = block, .window = HsWindow::hann }));
        // Bin block/8 is one eighth of the 50000 Hz rate for either block length, so the tone
        // stays at the same frequency while its bin moves from 128 to 2048.
        const int bin = block / 8; // 6250 Hz
        std::vector<int> rows;
        for (const double v : sine(block, bin, 250.0, 1520000.0))
            rows.push_back(int(std::lround(v)));
        pushAll(cap, rows);
        ASSERT_TRUE(cap.spectrum());
        const std::vector<double>& amps = *cap.spectrum();
        const auto peak = std::size_t(std::max_element(amps.begin(), amps.end()) - amps.begin());
        EXPECT_EQ(peak, std::size_t(bin));
        EXPECT_EQ(double(peak) * cap.sampleHz() / cap.block(), 6250.0);
        EXPECT_NEAR(amps[peak], 250.0, 1.0) << block;
    }

    HsCapture flat;
    ASSERT_TRUE(flat.configure({ .window = HsWindow::rect, .db = true }));
    pushAll(flat, std::vector<int>(1024, 1530000));
    ASSERT_TRUE(flat.spectrum());
    for (const double a : *flat.spectrum())
        ASSERT_EQ(a, -240.0);
}

TEST(HsCaptureTest, TriggerFiresOnceOnTheFirstRisingCrossing)
{
    // The trigger needs a value below 1520500 followed by one at or above it, and keeps the first
    // such index. In the fourth case the fall to 1520400 arms it, 1520501 sets index 2, and the
    // later rise to 1521000 changes nothing.
    const struct {
        const char* name;
        std::vector<int> values;
        std::optional<qint64> at;
    } cases[] = {
        { "crossing on the level", { 1520400, 1520499, 1520500, 1520300, 1520600 }, 2 },
        { "starting above does not fire", { 1520600, 1520700, 1520800 }, std::nullopt },
        { "falling does not fire", { 1520600, 1520400, 1520100 }, std::nullopt },
        { "fires after a fall", { 1520600, 1520400, 1520501, 1520000, 1521000 }, 2 },
        { "just below stays quiet", { 1520000, 1520499, 1520499 }, std::nullopt },
        { "one sample is not enough", { 1520600 }, std::nullopt },
    };
    for (const auto& c : cases) {
        HsCapture cap;
        pushAll(cap, c.values);
        EXPECT_EQ(cap.triggerAt(), c.at) << c.name;
    }

    // The index given with the row is the one kept; only the first shown channel is watched.
    HsCapture cap;
    ASSERT_TRUE(cap.configure({ .channels = 2, .shown = std::vector<int> { 1, 0 } }));
    // The shown list starts with channel 1, so the second column is watched and crosses in the
    // third row, at index 500 + 2. The first column rises there too, so it is the history that
    // tells which one was followed.
    const int rows[][2] = { { 1520600, 1520000 }, { 1520000, 1520400 }, { 1520600, 1520600 } };
    qint64 index = 500;
    for (const auto& row : rows)
        cap.push(index++, row);
    EXPECT_EQ(cap.triggerAt(), 502);
    EXPECT_EQ(cap.trigHistory(), (std::vector<int> { 1520000, 1520400, 1520600 }));
}

TEST(HsCaptureTest, TriggerHistorySurvivesResetAndConfigure)
{
    HsCapture cap;
    pushAll(cap, { 1520000, 1520100, 1520200, 1520300, 1520400, 1520410, 1520420, 1520430, 1520440, 1520450 });
    EXPECT_EQ(cap.trigHistory().size(), 8u) << "only the last 8 values are kept";
    EXPECT_EQ(cap.trigHistory().front(), 1520200);

    // A reset forgets the trigger and the samples, not the history: the first row after it can fire.
    cap.resetSession();
    EXPECT_EQ(cap.samples(), 0);
    EXPECT_EQ(cap.trigHistory().back(), 1520450);
    // The last value before the reset, 1520450, is still the predecessor here, so a single row at
    // index 0 is enough to fire.
    pushAll(cap, { 1520500 });
    EXPECT_EQ(cap.triggerAt(), 0);

    // Once set, the history stops; a configure clears the trigger and the next crossing sets it again.
    pushAll(cap, { 1520000, 1520600 });
    EXPECT_EQ(cap.triggerAt(), 0);
    ASSERT_TRUE(cap.configure({ .db = true }));
    EXPECT_FALSE(cap.triggerAt());
    EXPECT_EQ(cap.trigHistory().back(), 1520500);
    // The predecessor is still 1520500, the value that fired, because later rows were not added to
    // the history. That is not below the level, so 1520700 does not fire; the drop to 1520000 at
    // index 4 is needed before 1520800 fires at index 5.
    pushAll(cap, { 1520700 });
    EXPECT_FALSE(cap.triggerAt());
    pushAll(cap, { 1520000, 1520800 });
    EXPECT_EQ(cap.triggerAt(), 5);

    // While frozen the trigger is still watched.
    HsCapture frozen;
    frozen.setFrozen(true);
    pushAll(frozen, { 1520000, 1520900 });
    EXPECT_EQ(frozen.triggerAt(), 1);
}

TEST(HsCaptureTest, ResetSessionStartsOver)
{
    HsCapture cap;
    ASSERT_TRUE(
        cap.configure({ .channels = 2, .shown = std::vector<int> { 1 }, .overlapPercent = 0, .displayKeep = 4 }));
    for (int i = 0; i < 1500; ++i) {
        // Channel 1 climbs by 13 per row and first crosses the level at row 39 with 1520507, while
        // channel 0 never gets past 1520006. The 1500 rows also fill one block of 1024 and leave
        // 476 samples in the next, so the reset has something to clear everywhere.
        const int row[] = { 1520000 + i % 7, 1520000 + (i * 13) % 1000 };
        cap.push(i, row);
    }
    ASSERT_TRUE(cap.spectrum());
    ASSERT_TRUE(cap.triggerAt());
    cap.resetSession();
    EXPECT_EQ(cap.samples(), 0);
    EXPECT_FALSE(cap.spectrum());
    EXPECT_FALSE(cap.triggerAt());
    EXPECT_EQ(cap.meanCount(), 0);
    EXPECT_EQ(cap.fill(), 0);
    EXPECT_EQ(cap.series(), std::vector<std::vector<double>> { {} });
    // The configuration outlives the reset; only what was gathered from rows is cleared.
    EXPECT_EQ(cap.channels(), 2);
    EXPECT_EQ(cap.shown(), std::vector<int> { 1 });
    EXPECT_EQ(cap.displayKeep(), 4);
}
