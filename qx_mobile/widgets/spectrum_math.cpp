#include "qx_mobile/widgets/spectrum_math.h"

#include "qx_mobile/utils/number_text.h"

#include <QHashFunctions>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace qx {

void WlViewport::pan(double deltaPm)
{
    min += deltaPm;
    max += deltaPm;
    clamp();
}

void WlViewport::zoom(double factor, double focusPm)
{
    const double old = span();
    if (!(factor > 0) || !(old > 0))
        return;
    const double next = std::clamp(old / factor, kMinSpan, kMaxSpan);
    min = focusPm - (focusPm - min) / old * next;
    max = min + next;
    clamp();
}

void WlViewport::clamp()
{
    if (span() > kMaxSpan) {
        const double mid = (min + max) / 2;
        min = mid - kMaxSpan / 2;
        max = mid + kMaxSpan / 2;
    }
    const double s = span();
    if (min < kLowest) {
        min = kLowest;
        max = kLowest + s;
    }
    if (max > kHighest) {
        max = kHighest;
        min = kHighest - s;
    }
}

std::size_t qHash(const WlViewport& v, std::size_t seed) noexcept { return qHashMulti(seed, v.min, v.max); }

namespace spectrum_chart {

WlViewport viewportCovering(std::span<const SpectrumFramePtr> frames)
{
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (const auto& f : frames) {
        if (!f || f->wavelengths.empty())
            continue;
        const double a = f->wavelengths.front(), b = f->wavelengths.back();
        lo = std::min({ lo, a, b });
        hi = std::max({ hi, a, b });
    }
    if (!(std::isfinite(lo) && std::isfinite(hi) && lo < hi))
        return kDefaultWindow;
    const double pad = (hi - lo) * 0.02;
    return { lo - pad, hi + pad };
}

double pmAt(const WlViewport& v, double width, double x)
{
    if (width > 0)
        return v.min + v.span() * x / width;
    return (v.min + v.max) / 2;
}

double niceStep(double min, double max)
{
    const double raw = (max - min) / 6;
    if (!(raw > 0) || !std::isfinite(raw))
        return 0;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double n = raw / mag;
    const double m = n < 1.5 ? 1 : n < 3.5 ? 2 : n < 7.5 ? 5 : 10;
    return m * mag;
}

std::vector<double> niceTicks(double min, double max)
{
    std::vector<double> ticks;
    const double step = niceStep(min, max);
    if (!(step > 0))
        return ticks;
    // Multiples counted as integers, so rounding never adds or drops the last tick.
    const double first = std::ceil(min / step);
    for (double k = first; k * step <= max && ticks.size() < 64; k += 1)
        ticks.push_back(k * step);
    return ticks;
}

double computeYMax(std::span<const SpectrumFramePtr> frames)
{
    double top = 0;
    for (const auto& f : frames)
        if (f)
            for (double v : f->intensities)
                if (v > top)
                    top = v;
    return top > 0 ? top * 1.08 : 1;
}

QString tickLabel(double pm) { return num::fixed(pm / 1000, 1); }

QString intensityLabel(double v)
{
    if (v >= 10000)
        return num::fixed(v / 1000, 0) + QLatin1Char('k');
    if (v >= 100)
        return num::fixed(v, 0);
    if (v >= 10)
        return num::fixed(v, 1);
    return num::fixed(v, 2);
}

QRectF plotRect(double width, double height, double fontSize)
{
    const double left = 2 * fontSize + 16;
    const QRectF r(left, 6, width - left - 6, height - (fontSize + 18));
    if (!(r.width() > 0) || !(r.height() > 0))
        return {};
    return r;
}

bool framePath(
    const SpectrumFrame& frame, const WlViewport& v, const QRectF& plot, double yMax, std::vector<QPointF>& out)
{
    out.clear();
    const double span = v.span();
    if (!(span > 0) || plot.isEmpty() || !(yMax > 0))
        return false;
    const std::size_t n = std::min(frame.wavelengths.size(), frame.intensities.size());
    const double left = plot.left(), w = plot.width(), bottom = plot.bottom(), h = plot.height();
    const auto xOf = [&](double pm) { return left + (pm - v.min) / span * w; };
    const auto yOf = [&](double val) { return bottom - std::clamp(val / yMax, 0.0, 1.0) * h; };
    const auto& wl = frame.wavelengths;
    const auto& in = frame.intensities;
    if (std::size_t(std::trunc(2 * w)) >= n) {
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            if (wl[i] >= v.min && wl[i] <= v.max)
                out.emplace_back(xOf(wl[i]), yOf(in[i]));
        return false;
    }
    // One low-high pair per pixel column: the path stays near twice the width long. A point goes to
    // the pixel that holds it and the pair stands at that pixel's centre, so that a span one pixel wide
    // lies where the points lie. An unused column keeps lo above hi.
    struct Column {
        double lo, hi;
    };
    thread_local std::vector<Column> cols;
    const double base = std::floor(left);
    const std::size_t count = std::size_t(std::floor(left + w) - base) + 1;
    constexpr double inf = std::numeric_limits<double>::infinity();
    cols.assign(count, Column { inf, -inf });
    // Spectra run in wavelength order, so neighbouring points share a column: the running column
    // is kept in registers and merged when the column changes. Everything the loop reads is held
    // in locals, since the stores into cols could otherwise alias it.
    const double vMin = v.min, vMax = v.max;
    const double* pms = wl.data();
    const double* vals = in.data();
    const bool exact = std::abs(left) + w < 1e15; // then truncation is safe below
    const auto baseIndex = static_cast<long long>(base);
    const auto lastIndex = static_cast<long long>(count - 1);
    long long cur = 0;
    double lo = inf, hi = -inf;
    for (std::size_t i = 0; i < n; ++i) {
        const double pm = pms[i];
        if (!(pm >= vMin && pm <= vMax))
            continue;
        const double x = xOf(pm);
        long long c;
        if (exact) [[likely]] {
            // floor in whole numbers.
            const auto t = static_cast<long long>(x);
            c = t - (double(t) > x) - baseIndex;
        } else {
            c = static_cast<long long>(std::floor(x) - base);
        }
        c = c < 0 ? 0 : c > lastIndex ? lastIndex : c;
        if (c != cur) {
            Column& col = cols[std::size_t(cur)];
            col.lo = lo < col.lo ? lo : col.lo;
            col.hi = hi > col.hi ? hi : col.hi;
            cur = c;
            lo = inf;
            hi = -inf;
        }
        const double val = vals[i];
        lo = val < lo ? val : lo;
        hi = val > hi ? val : hi;
    }
    cols[std::size_t(cur)].lo = std::min(lo, cols[std::size_t(cur)].lo);
    cols[std::size_t(cur)].hi = std::max(hi, cols[std::size_t(cur)].hi);
    out.reserve(2 * count);
    for (std::size_t c = 0; c < count; ++c) {
        if (!(cols[c].lo <= cols[c].hi))
            continue;
        const double x = base + double(c) + 0.5;
        out.emplace_back(x, yOf(cols[c].lo));
        out.emplace_back(x, yOf(cols[c].hi));
    }
    return true;
}

void shrinkColumnPath(
    const std::vector<QPointF>& path, const QRectF& plot, const QRectF& small, int factor, std::vector<QPointF>& out)
{
    out.clear();
    if (factor < 1 || plot.isEmpty() || small.isEmpty())
        return;
    // A point's share of the height is the same in both plots.
    const double scale = small.height() / plot.height();
    const auto yOf = [&](double y) { return small.bottom() - (plot.bottom() - y) * scale; };
    // The pixel x / factor lies in: floor(floor(x) / factor) is floor(x / factor).
    const auto shrunk = [&](double x) {
        const auto n = static_cast<long long>(std::floor(x));
        return n >= 0 ? n / factor : -((-n + factor - 1) / factor);
    };
    for (std::size_t k = 0; k + 1 < path.size();) {
        const long long column = shrunk(path[k].x());
        // On screen the lowest value is the largest y.
        double low = path[k].y(), high = path[k + 1].y();
        for (k += 2; k + 1 < path.size() && shrunk(path[k].x()) == column; k += 2) {
            low = std::max(low, path[k].y());
            high = std::min(high, path[k + 1].y());
        }
        out.emplace_back(double(column) + 0.5, yOf(low));
        out.emplace_back(double(column) + 0.5, yOf(high));
    }
}

void columnSpans(const std::vector<QPointF>& path, int width, std::vector<QRect>& out)
{
    out.clear();
    const int w = std::max(1, width);
    const int shift = (w - 1) / 2;
    const std::size_t columns = path.size() / 2;
    // Screen y grows downwards: a column's top is its highest value.
    const auto top = [&](std::size_t c) { return std::min(path[2 * c].y(), path[2 * c + 1].y()); };
    const auto bottom = [&](std::size_t c) { return std::max(path[2 * c].y(), path[2 * c + 1].y()); };
    // Where a column meets the next: nothing to add when their ranges overlap, else the middle of the
    // gap between them, which each takes its half of. Mirrored curves so get mirrored spans: a peak's
    // falling flank is as wide as its rising one.
    const auto meet = [&](std::size_t c) -> std::optional<double> {
        if (bottom(c + 1) < top(c))
            return (bottom(c + 1) + top(c)) / 2;
        if (top(c + 1) > bottom(c))
            return (bottom(c) + top(c + 1)) / 2;
        return std::nullopt;
    };
    std::optional<double> fromLeft;
    for (std::size_t c = 0; c < columns; ++c) {
        double y0 = top(c), y1 = bottom(c);
        const std::optional<double> toRight = c + 1 < columns ? meet(c) : std::nullopt;
        for (const auto& m : { fromLeft, toRight })
            if (m) {
                y0 = std::min(y0, *m);
                y1 = std::max(y1, *m);
            }
        fromLeft = toRight;
        const int a = int(std::floor(y0));
        const int b = int(std::floor(y1));
        out.emplace_back(int(std::floor(path[2 * c].x())) - shift, a, w, b - a + 1);
    }
}

} // namespace spectrum_chart

} // namespace qx
