/*
 * Turns blocks of samples into amplitude spectra and long value series into minimum/maximum pairs
 * for drawing. hsAmplitude builds a plan for a single call; code with many blocks of one length
 * keeps an HsAmplitudePlan, whose constructor prepares the window table, its sum and the scratch
 * memory that run then reuses. Since run writes into that scratch, one plan must not run on two
 * threads at once.
 */
#include "qx_mobile/services/rawdaq/hs/hs_spectrum.h"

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
    // The product stays below 1.7 million, so int cannot overflow, and the division rounds down:
    // 1024 at 67 % gives 1024 × 33 / 100 = 337.
    return std::max(1, block * (100 - overlapPercent) / 100);
}

double hsWindow(HsWindow window, int i, int n)
{
    // Dividing by n rather than n − 1 makes the window periodic: Hann with n = 4 gives 0, 0.5, 1,
    // 0.5 and the next period would start at 0 again.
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
    // The size is capped before it is narrowed to int; a larger span then differs from n and is
    // refused instead of wrapping to a length that looks allowed.
    const int n = int(std::min<std::size_t>(samples.size(), 1u << 30));
    if (std::size_t(n) != samples.size() || !isAllowedBlock(n))
        throw HsFault(blockFault());
    HsAmplitudePlan plan(n, window);
    std::vector<double> out(std::size_t(n / 2), 0.0);
    plan.run(db, samples, out);
    return out;
}

HsAmplitudePlan::HsAmplitudePlan(int block, HsWindow window)
    : block_(block)
    , window_(window)
{
    if (!isAllowedBlock(block))
        throw HsFault(blockFault());
    const std::size_t n = std::size_t(block);
    table_.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        table_[j] = hsWindow(window, int(j), block);
        sum_ += table_[j];
    }
    if (sum_ == 0.0)
        throw HsFault(QStringLiteral("窗的和为 0"));
    fft_ = HsRealFft(block);
    // The scratch description holds offsets into work_ and its total size, so it has to be read
    // before work_ is allocated.
    at_ = fft_.scratch();
    work_.assign(at_.size, 0.0);
}

void HsAmplitudePlan::run(bool db, std::span<const double> samples, std::span<double> out)
{
    const std::size_t n = std::size_t(block_);
    if (samples.size() != n)
        throw HsFault(blockFault());
    if (out.size() != n / 2)
        throw std::invalid_argument("HsAmplitudePlan: the output is not half the block");

    // Four running sums: independent additions instead of one chain of n dependent ones.
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    // Stepping by four without a remainder loop relies on the allowed block lengths, which are all
    // multiples of four.
    for (std::size_t j = 0; j < n; j += 4) {
        s0 += samples[j];
        s1 += samples[j + 1];
        s2 += samples[j + 2];
        s3 += samples[j + 3];
    }
    const double mean = ((s0 + s1) + (s2 + s3)) / double(n);
    // A rectangular window multiplies by one: skipped.
    const double* w = window_ == HsWindow::rect ? nullptr : table_.data();
    double* power = work_.data() + at_.power;
    fft_.power(samples.data(), w, mean, work_.data() + at_.re, work_.data() + at_.im, power);

    // a = |Y[k]| / S, doubled above bin 0; in dB 20·log10(max(a, 1e-12)), taken from the power as
    // 10·log10 so that no square root is needed. A NaN stays NaN (the comparison fails).
    const double first = 1.0 / (sum_ * sum_);
    // Doubling an amplitude multiplies its power by four; bin 0 has no mirrored partner and keeps
    // the plain factor.
    const double rest = 4.0 * first;
    if (db) {
        // The floor is the square of 1e-12, and 20·log10(1e-12) is −240, so an all-zero block
        // yields −240 dB instead of minus infinity.
        out[0] = power[0] * first < 1e-24 ? -240.0 : 10.0 * std::log10(power[0] * first);
        for (std::size_t k = 1; k < n / 2; ++k) {
            const double p = power[k] * rest;
            out[k] = p < 1e-24 ? -240.0 : 10.0 * std::log10(p);
        }
        return;
    }
    const double scale = 2.0 / sum_;
    out[0] = std::sqrt(power[0]) / sum_;
    for (std::size_t k = 1; k < n / 2; ++k)
        out[k] = std::sqrt(power[k]) * scale;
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
        // Ten values in four buckets give the ranges 0–2, 2–5, 5–7 and 7–10, end excluded. With
        // more buckets than values a range could be empty, so the end is raised to start + 1 and
        // neighbouring buckets repeat a value.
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
