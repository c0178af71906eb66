#pragma once
// Numeric helpers of the high-speed analysis: hop, windows, amplitude spectrum of one block, min/max envelope.
#include "qx_mobile/services/rawdaq/hs/hs_fft.h"

#include <QString>
#include <span>
#include <stdexcept>
#include <vector>

namespace qx {

enum class HsWindow { rect, hann, hamming, flattop };
enum class HsAverage { linear };

// A call with values that the capture's configuration never lets through: the mark of a broken caller.
class HsFault : public std::invalid_argument {
public:
    explicit HsFault(const QString& message);
    const QString& message() const { return message_; }

private:
    QString message_;
};

namespace hs_spectrum {

inline constexpr int kAllowedBlocks[] = { 1024, 2048, 4096, 8192, 16384 };
inline constexpr int kAllowedOverlaps[] = { 0, 50, 67, 75 };

bool isAllowedBlock(int block);
bool isAllowedOverlap(int overlapPercent);

// block × (100 − overlap) ÷ 100, at least 1; throws HsFault for a block or overlap outside the allowed sets.
int hsHop(int block, int overlapPercent);

// The periodic window at i of n.
double hsWindow(HsWindow window, int i, int n);

// Amplitudes of bins 0 .. n/2 − 1 of the mean-removed, windowed block (20·log10 with db).
// Throws HsFault when n is not an allowed block length or the window sums to 0.
std::vector<double> hsAmplitude(bool db, std::span<const double> samples, HsWindow window);

// The amplitude step prepared once per block length and window: the window table and its sum, the
// real-input transform and its scratch, so that a spectrum costs no allocation.
class HsAmplitudePlan {
public:
    // Throws HsFault when block is not an allowed block length or the window sums to 0.
    HsAmplitudePlan(int block, HsWindow window);

    int block() const { return block_; }
    HsWindow window() const { return window_; }
    // hsAmplitude of one block of `block` samples into `out` (block/2 values).
    void run(bool db, std::span<const double> samples, std::span<double> out);

private:
    int block_;
    HsWindow window_;
    std::vector<double> table_;
    double sum_ = 0.0;
    HsRealFft fft_;
    std::vector<double> work_; // re, im and power of the transform
    HsRealFft::Scratch at_;
};

struct HsEnvelope {
    std::vector<double> minima;
    std::vector<double> maxima;
};

// One minimum and one maximum per bucket; throws HsFault for no values or buckets < 1.
HsEnvelope hsEnvelope(std::span<const double> values, int buckets);

} // namespace hs_spectrum
} // namespace qx
