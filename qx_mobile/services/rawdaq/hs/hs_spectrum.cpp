#include "qx_mobile/services/rawdaq/hs/hs_spectrum.h"

#include "qx_mobile/services/rawdaq/hs/hs_fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qx {

HsFault::HsFault(const QString& message)
    : std::invalid_argument(message.toStdString())
    , message_(message)
{ }

namespace hs_spectrum {

namespace {

QString blockFault() { return QStringLiteral("块长不在允许范围"); }

} // namespace

bool isAllowedBlock(int block) { return std::ranges::find(kAllowedBlocks, block) != std::end(kAllowedBlocks); }

bool isAllowedOverlap(int overlapPercent)
{
    return std::ranges::find(kAllowedOverlaps, overlapPercent) != std::end(kAllowedOverlaps);
}

int hsHop(int block, int overlapPercent)
{
    if (!isAllowedBlock(block))
        throw HsFault(blockFault());
    if (!isAllowedOverlap(overlapPercent))
        throw HsFault(QStringLiteral("重叠只能是 0、50、67、75"));
    return std::max(1, block * (100 - overlapPercent) / 100);
}

double hsWindow(HsWindow window, int i, int n)
{
    const double c = 2.0 * std::numbers::pi * double(i) / double(n);
    switch (window) {
    case HsWindow::rect: return 1.0;
    case HsWindow::hann: return 0.5 * (1.0 - std::cos(c));
    case HsWindow::hamming: return 0.54 - 0.46 * std::cos(c);
    case HsWindow::flattop:
        return 0.21557895 - 0.41663158 * std::cos(c) + 0.277263158 * std::cos(2.0 * c) - 0.083578947 * std::cos(3.0 * c)
            + 0.006947368 * std::cos(4.0 * c);
    }
    return 1.0;
}

std::vector<double> hsAmplitude(bool db, std::span<const double> samples, HsWindow window)
{
    const int n = int(std::min<std::size_t>(samples.size(), 1u << 30));
    if (std::size_t(n) != samples.size() || !isAllowedBlock(n))
        throw HsFault(blockFault());
    std::vector<double> table(std::size_t(n), 0.0);
    double sum = 0.0;
    for (int j = 0; j < n; ++j) {
        table[std::size_t(j)] = hsWindow(window, j, n);
        sum += table[std::size_t(j)];
    }
    const HsFft fft(n);
    std::vector<double> re(std::size_t(n), 0.0);
    std::vector<double> im(std::size_t(n), 0.0);
    std::vector<double> out(std::size_t(n / 2), 0.0);
    hsAmplitudeInto(db, samples, table, sum, fft, re, im, out);
    return out;
}

void hsAmplitudeInto(bool db, std::span<const double> samples, std::span<const double> windowTable, double windowSum,
    const HsFft& fft, std::span<double> re, std::span<double> im, std::span<double> out)
{
    const std::size_t n = samples.size();
    if (n > (1u << 30) || !isAllowedBlock(int(n)))
        throw HsFault(blockFault());
    if (windowTable.size() != n || re.size() != n || im.size() != n || out.size() != n / 2 || fft.size() != int(n))
        throw std::invalid_argument("hsAmplitudeInto: buffer sizes differ from the block");
    if (windowSum == 0.0)
        throw HsFault(QStringLiteral("窗的和为 0"));

    double total = 0.0;
    for (const double v : samples)
        total += v;
    const double mean = total / double(n);
    for (std::size_t j = 0; j < n; ++j) {
        re[j] = (samples[j] - mean) * windowTable[j];
        im[j] = 0.0;
    }
    fft.forward(re.data(), im.data());
    for (std::size_t k = 0; k < n / 2; ++k) {
        double a = std::sqrt(re[k] * re[k] + im[k] * im[k]) / windowSum;
        if (k > 0)
            a *= 2.0;
        if (db && !std::isnan(a))
            a = 20.0 * std::log10(std::max(a, 1e-12));
        out[k] = a;
    }
}

HsEnvelope hsEnvelope(std::span<const double> values, int buckets)
{
    if (values.empty() || buckets < 1)
        throw HsFault(QStringLiteral("没有可画的点"));
    const auto len = std::uint64_t(values.size());
    const auto count = std::uint64_t(buckets);
    HsEnvelope env;
    env.minima.resize(std::size_t(buckets));
    env.maxima.resize(std::size_t(buckets));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t start = len * i / count;
        const std::uint64_t end = std::min(std::max(len * (i + 1) / count, start + 1), len);
        double lo = values[start];
        double hi = values[start];
        for (std::uint64_t j = start + 1; j < end; ++j) {
            const double v = values[j];
            // Comparisons are false for NaN, so a NaN sample moves neither bound.
            if (v < lo)
                lo = v;
            if (v > hi)
                hi = v;
        }
        env.minima[i] = lo;
        env.maxima[i] = hi;
    }
    return env;
}

} // namespace hs_spectrum
} // namespace qx
