#pragma once
// Numeric helpers of the high-speed analysis: hop, windows, amplitude spectrum of one block, min/max envelope.
#include <QString>
#include <span>
#include <stdexcept>
#include <vector>

namespace qx {

class HsFft;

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

// The same with the window table, its sum and the transform prepared by the caller, writing into
// `out` (n/2 values) and using re/im (n values each) as scratch; allocates nothing.
void hsAmplitudeInto(bool db, std::span<const double> samples, std::span<const double> windowTable, double windowSum,
    const HsFft& fft, std::span<double> re, std::span<double> im, std::span<double> out);

struct HsEnvelope {
    std::vector<double> minima;
    std::vector<double> maxima;
};

// One minimum and one maximum per bucket; throws HsFault for no values or buckets < 1.
HsEnvelope hsEnvelope(std::span<const double> values, int buckets);

} // namespace hs_spectrum
} // namespace qx
