#include "qx_mobile/services/rawdaq/hs/hs_fft.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace qx {

namespace {

// The butterfly loops are also built for AVX2 with FMA where the platform picks a variant at load time:
// four lanes instead of the baseline's two.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__)
#define QX_HS_WIDE __attribute__((target_clones("arch=haswell", "default")))
#else
#define QX_HS_WIDE
#endif

int log2Of(int n)
{
    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
    return bits;
}

// The first stage for an odd power of two: pairs, whose only twiddle is 1.
QX_HS_WIDE void radix2Pairs(double* __restrict re, double* __restrict im, int n)
{
    for (int i = 0; i < n; i += 2) {
        const double ar = re[i], ai = im[i], br = re[i + 1], bi = im[i + 1];
        re[i] = ar + br;
        im[i] = ai + bi;
        re[i + 1] = ar - br;
        im[i + 1] = ai - bi;
    }
}

// The first radix-4 stage of an even power of two: fours of single points, all twiddles 1.
QX_HS_WIDE void radix4Singles(double* __restrict re, double* __restrict im, int n)
{
    for (int i = 0; i < n; i += 4) {
        const double t0r = re[i] + re[i + 1], t0i = im[i] + im[i + 1];
        const double t1r = re[i] - re[i + 1], t1i = im[i] - im[i + 1];
        const double t2r = re[i + 2] + re[i + 3], t2i = im[i + 2] + im[i + 3];
        const double t3r = re[i + 2] - re[i + 3], t3i = im[i + 2] - im[i + 3];
        re[i] = t0r + t2r;
        im[i] = t0i + t2i;
        re[i + 2] = t0r - t2r;
        im[i + 2] = t0i - t2i;
        // t1 ∓ i·t3
        re[i + 1] = t1r + t3i;
        im[i + 1] = t1i - t3r;
        re[i + 3] = t1r - t3i;
        im[i + 3] = t1i + t3r;
    }
}

// One group of a radix-4 stage: four transforms of length q at a, b, c, d become one of length 4q.
// b pairs with a under w², c and d come in under w and w³ (decimation in time on bit-reversed input).
// The four runs never overlap, and saying so (restrict) is what lets the compiler vectorise the loop.
QX_HS_WIDE void radix4Group(double* __restrict ar, double* __restrict ai, double* __restrict br, double* __restrict bi,
    double* __restrict cr, double* __restrict ci, double* __restrict dr, double* __restrict di,
    const double* __restrict tw, std::size_t stride, int q)
{
    const double* w1r = tw;
    const double* w1i = tw + stride;
    const double* w2r = tw + 2 * stride;
    const double* w2i = tw + 3 * stride;
    const double* w3r = tw + 4 * stride;
    const double* w3i = tw + 5 * stride;
    for (int k = 0; k < q; ++k) {
        const double bxr = br[k] * w2r[k] - bi[k] * w2i[k];
        const double bxi = br[k] * w2i[k] + bi[k] * w2r[k];
        const double cxr = cr[k] * w1r[k] - ci[k] * w1i[k];
        const double cxi = cr[k] * w1i[k] + ci[k] * w1r[k];
        const double dxr = dr[k] * w3r[k] - di[k] * w3i[k];
        const double dxi = dr[k] * w3i[k] + di[k] * w3r[k];
        const double t0r = ar[k] + bxr, t0i = ai[k] + bxi;
        const double t1r = ar[k] - bxr, t1i = ai[k] - bxi;
        const double t2r = cxr + dxr, t2i = cxi + dxi;
        const double t3r = cxr - dxr, t3i = cxi - dxi;
        ar[k] = t0r + t2r;
        ai[k] = t0i + t2i;
        cr[k] = t0r - t2r;
        ci[k] = t0i - t2i;
        br[k] = t1r + t3i;
        bi[k] = t1i - t3r;
        dr[k] = t1r - t3i;
        di[k] = t1i + t3r;
    }
}

} // namespace

HsFft::HsFft(int n)
    : n_(n)
{
    if (n < 1 || (n & (n - 1)) != 0)
        throw std::invalid_argument("HsFft: length must be a power of two");
    const int bits = log2Of(n);
    rev_.resize(std::size_t(n));
    for (std::uint32_t i = 0; i < std::uint32_t(n); ++i) {
        std::uint32_t r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1u) << (bits - 1 - b);
        rev_[i] = r;
    }
    radix2First_ = bits % 2 == 1;
    // Each twiddle straight from cos/sin, not by recurrence, so large blocks keep their accuracy.
    for (int q = radix2First_ ? 2 : 1; 4 * q <= n; q *= 4) {
        stages_.push_back(Stage { q, tw_.size(), std::size_t(q) + kPad });
        if (q == 1)
            continue; // all ones, done by radix4Singles
        const std::size_t stride = std::size_t(q) + kPad;
        const std::size_t base = tw_.size();
        tw_.resize(base + 6 * stride);
        for (int m = 1; m <= 3; ++m) {
            for (int k = 0; k < q; ++k) {
                const double a = -2.0 * std::numbers::pi * double(m * k) / double(4 * q);
                tw_[base + std::size_t(2 * m - 2) * stride + std::size_t(k)] = std::cos(a);
                tw_[base + std::size_t(2 * m - 1) * stride + std::size_t(k)] = std::sin(a);
            }
        }
    }
}

void HsFft::forward(double* re, double* im) const
{
    for (std::uint32_t i = 0; i < std::uint32_t(n_); ++i) {
        const std::uint32_t r = rev_[i];
        if (i < r) {
            std::swap(re[i], re[r]);
            std::swap(im[i], im[r]);
        }
    }
    forwardReordered(re, im);
}

void HsFft::forwardReordered(double* re, double* im) const
{
    const int n = n_;
    if (radix2First_)
        radix2Pairs(re, im, n);
    for (const Stage& s : stages_) {
        const int q = s.quarter;
        if (q == 1) {
            radix4Singles(re, im, n);
            continue;
        }
        const double* tw = tw_.data() + s.twiddles;
        for (int i = 0; i < n; i += 4 * q) {
            radix4Group(re + i, im + i, re + i + q, im + i + q, re + i + 2 * q, im + i + 2 * q, re + i + 3 * q,
                im + i + 3 * q, tw, s.stride, q);
        }
    }
}

HsRealFft::HsRealFft(int n)
    : n_(n)
    , half_(n >= 2 && (n & (n - 1)) == 0 ? n / 2 : 0)
{
    const std::size_t half = std::size_t(n / 2);
    splitIm_ = half + 5 * 8;
    split_.resize(splitIm_ + half);
    for (std::size_t k = 0; k < half; ++k) {
        const double a = -2.0 * std::numbers::pi * double(k) / double(n);
        split_[k] = std::cos(a);
        split_[splitIm_ + k] = std::sin(a);
    }
}

HsRealFft::Scratch HsRealFft::scratch() const
{
    const std::size_t half = std::size_t(n_ / 2);
    return Scratch { 3 * half + 3 * 8, 0, half + 8, 2 * half + 3 * 8 };
}

void HsRealFft::scatter(const double* x, const double* w, double offset, double* re, double* im) const
{
    const int h = n_ / 2;
    const std::uint32_t* rev = half_.bitReversed().data();
    const auto value = [&](int j) { return w ? (x[j] - offset) * w[j] : x[j] - offset; };
    if (h < 64) {
        for (int m = 0; m < h; ++m) {
            re[rev[m]] = value(2 * m);
            im[rev[m]] = value(2 * m + 1);
        }
        return;
    }
    // In tiles of 8 × 8: with m = (hi, mid, lo), 3 bits each at the ends, rev(m) = (rev lo, rev mid, rev hi).
    // Each tile reads eight runs of eight points and writes eight runs of eight, so every cache line is
    // used whole; point by point, bit-reversed writes a power of two apart would keep evicting each other.
    static constexpr int kRev3[8] = { 0, 4, 2, 6, 1, 5, 3, 7 };
    const int high = h / 8; // the weight of hi in m, and of rev lo in rev(m)
    double tileRe[8][8];
    double tileIm[8][8];
    for (int mid = 0; mid < high; mid += 8) {
        const int revMid = int(rev[mid]); // rev(mid) in the middle bits: hi = lo = 0
        for (int hi = 0; hi < 8; ++hi) {
            const int m0 = hi * high + mid;
            for (int lo = 0; lo < 8; ++lo) {
                tileRe[hi][lo] = value(2 * (m0 + lo));
                tileIm[hi][lo] = value(2 * (m0 + lo) + 1);
            }
        }
        for (int lo = 0; lo < 8; ++lo) {
            const int base = kRev3[lo] * high + revMid;
            for (int d = 0; d < 8; ++d) {
                re[base + d] = tileRe[kRev3[d]][lo];
                im[base + d] = tileIm[kRev3[d]][lo];
            }
        }
    }
}

void HsRealFft::power(const double* x, const double* w, double offset, double* re, double* im, double* power) const
{
    const int h = n_ / 2;
    // Even samples as real parts, odd ones as imaginary parts, written straight into bit-reversed order:
    // the reordering costs no pass of its own.
    scatter(x, w, offset, re, im);
    half_.forwardReordered(re, im);

    // X[k] = E[k] + e^(−2πik/n)·O[k], with E and O the transforms of the even and odd samples taken
    // from Z[k] and Z[h − k]; computed here at twice their size, hence the quarter.
    power[0] = (re[0] + im[0]) * (re[0] + im[0]);
    const double* tr = split_.data();
    const double* ti = split_.data() + splitIm_;
    for (int k = 1; k < h; ++k) {
        const double zr = re[k], zi = im[k], yr = re[h - k], yi = im[h - k];
        const double er = zr + yr, ei = zi - yi;
        const double orr = zi + yi, oi = yr - zr;
        const double xr = er + tr[k] * orr - ti[k] * oi;
        const double xi = ei + tr[k] * oi + ti[k] * orr;
        power[k] = 0.25 * (xr * xr + xi * xi);
    }
}

} // namespace qx
