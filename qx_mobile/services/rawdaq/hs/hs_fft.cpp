#include "qx_mobile/services/rawdaq/hs/hs_fft.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace qx {

namespace {

// One run of butterflies of a stage: a[k], b[k] := a[k] ± w[k]·b[k]. The runs never overlap, and saying
// so (restrict) is what lets the compiler vectorise this loop.
void butterflies(double* __restrict ar, double* __restrict ai, double* __restrict br, double* __restrict bi,
    const double* __restrict wr, const double* __restrict wi, int half)
{
    for (int k = 0; k < half; ++k) {
        const double xr = br[k];
        const double xi = bi[k];
        const double tr = xr * wr[k] - xi * wi[k];
        const double ti = xr * wi[k] + xi * wr[k];
        const double yr = ar[k];
        const double yi = ai[k];
        br[k] = yr - tr;
        bi[k] = yi - ti;
        ar[k] = yr + tr;
        ai[k] = yi + ti;
    }
}

} // namespace

HsFft::HsFft(int n)
    : n_(n)
{
    if (n < 1 || (n & (n - 1)) != 0)
        throw std::invalid_argument("HsFft: length must be a power of two");
    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
    for (std::uint32_t i = 0; i < std::uint32_t(n); ++i) {
        std::uint32_t r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1u) << (bits - 1 - b);
        if (i < r) {
            swaps_.push_back(i);
            swaps_.push_back(r);
        }
    }
    // Each twiddle straight from cos/sin, not by recurrence, so large blocks keep their accuracy.
    for (int len = 8; len <= n; len *= 2) {
        for (int k = 0; k < len / 2; ++k) {
            const double a = -2.0 * std::numbers::pi * double(k) / double(len);
            twRe_.push_back(std::cos(a));
            twIm_.push_back(std::sin(a));
        }
    }
}

void HsFft::forward(double* re, double* im) const
{
    const int n = n_;
    for (std::size_t s = 0; s < swaps_.size(); s += 2) {
        const std::uint32_t a = swaps_[s];
        const std::uint32_t b = swaps_[s + 1];
        std::swap(re[a], re[b]);
        std::swap(im[a], im[b]);
    }
    // Stage len = 2: the only twiddle is 1.
    if (n >= 2) {
        for (int i = 0; i < n; i += 2) {
            const double tr = re[i + 1];
            const double ti = im[i + 1];
            re[i + 1] = re[i] - tr;
            im[i + 1] = im[i] - ti;
            re[i] += tr;
            im[i] += ti;
        }
    }
    // Stage len = 4: the twiddles are 1 and −i.
    if (n >= 4) {
        for (int i = 0; i < n; i += 4) {
            double tr = re[i + 2];
            double ti = im[i + 2];
            re[i + 2] = re[i] - tr;
            im[i + 2] = im[i] - ti;
            re[i] += tr;
            im[i] += ti;
            // (re + i·im)·(−i) = im − i·re
            tr = im[i + 3];
            ti = -re[i + 3];
            re[i + 3] = re[i + 1] - tr;
            im[i + 3] = im[i + 1] - ti;
            re[i + 1] += tr;
            im[i + 1] += ti;
        }
    }
    const double* wr = twRe_.data();
    const double* wi = twIm_.data();
    for (int len = 8; len <= n; len *= 2) {
        const int half = len / 2;
        for (int i = 0; i < n; i += len)
            butterflies(re + i, im + i, re + i + half, im + i + half, wr, wi, half);
        wr += half;
        wi += half;
    }
}

} // namespace qx
