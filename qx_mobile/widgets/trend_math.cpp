/*
 * Computes the ranges, texts, colours and points behind a trend drawing, plus the picking of rows
 * and the age of times. scanCurves finds the value range and the longest length, and curvePoints
 * takes a range and a length of that kind to place one curve so that its last sample lands on the
 * right edge. TrendPick works on plain lists ordered from the oldest pick to the newest. Nothing
 * here keeps state between calls apart from the constant palette.
 */
#include "qx_mobile/widgets/trend_math.h"

#include "qx_mobile/utils/number_text.h"
#include "qx_mobile/utils/rounding.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <limits>

namespace qx {

namespace trend_chart {

const std::array<QColor, 8>& scopePalette()
{
    static const std::array<QColor, 8> p = { QColor::fromRgba(0xFF3DFF8A), QColor::fromRgba(0xFFFFE14A),
        QColor::fromRgba(0xFF4DE4FF), QColor::fromRgba(0xFFFF6AD5), QColor::fromRgba(0xFFFF9A3C),
        QColor::fromRgba(0xFFB388FF), QColor::fromRgba(0xFF7CFFB2), QColor::fromRgba(0xFFFF7A7A) };
    return p;
}

QColor trendColor(const QxColors& colors, int n, bool scope)
{
    // C++ keeps the sign of the dividend in %, so n = 0 gives m = -1 and -1 % 8 = -1; adding 8
    // before the second % turns that into index 7 instead of one below the array.
    const int m = n - 1;
    if (scope)
        return scopePalette()[std::size_t(((m % 8) + 8) % 8)];
    return colors.series[std::size_t(((m % 32) + 32) % 32)];
}

QColor trendMarkColor(const QxColors& colors, int n, const QString& style)
{
    return trendColor(colors, n, style == QLatin1String("scope"));
}

std::array<QString, 3> trendAxisTexts(double lo, double hi)
{
    const double span = std::fabs(hi - lo);
    const double size = std::max(std::fabs(lo), std::fabs(hi));
    // Large values drop decimals even when they lie close together: 12000 to 12001 gets none, 20
    // to 45 gets one, 0 to 5 gets two.
    const int decimals = (size >= 10000 || span >= 100) ? 0 : span >= 10 ? 1 : 2;
    auto text = [decimals](double v) {
        if (!std::isfinite(v))
            return QStringLiteral("—");
        if (decimals > 0)
            return num::fixed(v, decimals);
        // Beyond the integer range the fixed form with no decimals is still the nearest integer.
        if (std::fabs(v) >= 9.2e18)
            return num::fixed(v, 0);
        return num::fixed(double(roundHalfAwaySaturated(v)), 0);
    };
    return { text(hi), text((lo + hi) / 2), text(lo) };
}

std::array<qint64, 3> trendSampleMarks(qint64 n)
{
    // With n = 10, x is 9 and the middle mark is 5.5 rounded to 6, giving 1, 6, 10; an empty curve
    // gives 1, 1, 1.
    const double x = n < 1 ? 0.0 : double(n - 1);
    return { 1, roundHalfAwaySaturated(0.5 * x + 1), roundHalfAwaySaturated(x + 1) };
}

double trendSampleX(double left, double width, qint64 n, qint64 m, qint64 k)
{
    // A longest curve of one sample has no gap to divide the width by.
    if (n - 1 < 1)
        return left;
    // Shorter curves start further right: with n = 10 and m = 4, sample 0 sits at 6/9 of the width
    // and sample 3 at 9/9.
    return left + double(n - m + k) * width / double(n - 1);
}

double relativeLuminance(const QColor& c)
{
    auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const QColor rgb = c.toRgb();
    return 0.2126 * lin(rgb.redF()) + 0.7152 * lin(rgb.greenF()) + 0.0722 * lin(rgb.blueF());
}

QColor badgeTextColor(const QColor& fill)
{
    // Pure green has luminance 0.7152 and gets the dark number; pure red has 0.2126 and gets the
    // white one.
    return relativeLuminance(fill) > 0.62 ? QColor::fromRgba(0xFF1A1A1A) : QColor(Qt::white);
}

Range scanCurves(std::span<const std::vector<double>> curves)
{
    Range r;
    // Without samples both limits stay infinite, which the finite test after the loop turns into
    // "no data".
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    bool nan = false;
    for (const auto& c : curves) {
        r.longest = std::max<qint64>(r.longest, qint64(c.size()));
        for (double v : c) {
            if (std::isnan(v))
                nan = true;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    // NaN needs its own flag because std::min and std::max, called in this order, keep the old
    // limit when v is NaN. The longest length is already set in r and is returned even without
    // data.
    if (nan || !std::isfinite(lo) || !std::isfinite(hi))
        return r;
    r.hasData = true;
    const double span = hi - lo;
    // Values from 10 to 20 are widened to 9.2 and 20.8. A flat curve at 5 becomes 4 to 6, so
    // curvePoints has a height to divide by.
    if (span >= 1) {
        r.hi = hi + 0.08 * span;
        r.lo = lo - 0.08 * span;
    } else {
        r.hi = hi + 1;
        r.lo = lo - 1;
    }
    return r;
}

void curvePoints(
    std::span<const double> curve, qint64 longest, const QRectF& plot, double lo, double hi, std::vector<QPointF>& out)
{
    // Cleared before the early return, so an undrawable curve leaves no points of the previous one
    // in the reused buffer.
    out.clear();
    const qint64 m = qint64(curve.size());
    const double scale = plot.height() / (hi - lo);
    // Values so far apart that their span overflows leave nothing drawable.
    if (m < 2 || !(hi > lo) || !std::isfinite(scale) || scale <= 0)
        return;
    const double bottom = plot.bottom();
    // Screen y grows downwards, so larger values are subtracted from the bottom edge.
    auto yOf = [&](double v) { return bottom - (v - lo) * scale; };
    const qint64 columns = std::max<qint64>(1, qint64(std::ceil(plot.width())));
    const double first = trendSampleX(plot.left(), plot.width(), longest, m, 0);
    const double spanX = plot.right() - first;
    // A plot 300 pixels wide draws up to 600 samples one by one; from 601 on the envelope takes
    // over.
    if (m <= 2 * columns || spanX <= 0) {
        out.reserve(std::size_t(m));
        for (qint64 k = 0; k < m; ++k)
            out.emplace_back(trendSampleX(plot.left(), plot.width(), longest, m, k), yOf(curve[std::size_t(k)]));
        return;
    }
    // Envelope: each pixel column gets the lowest and highest of its samples, in the order they
    // came, so the line keeps its spikes with about two points per column.
    out.reserve(std::size_t(2 * columns + 2));
    // Column points sit at pixel middles, so the true start of the curve is added separately.
    out.emplace_back(first, yOf(curve[0]));
    const double step = plot.width() / double(std::max<qint64>(1, longest - 1));
    qint64 k = 0;
    // Each pass takes the run of samples falling into one pixel column. With a step of 0.25 from
    // the left edge, samples 0 to 3 share column 0 and sample 4 opens column 1. kEnd starts at k,
    // so a pass consumes at least one sample and the loop ends.
    while (k < m) {
        const qint64 col = qint64(std::floor(first + double(k) * step - plot.left()));
        double mn = curve[std::size_t(k)], mx = mn;
        qint64 kmn = k, kmx = k, kEnd = k;
        while (kEnd + 1 < m && qint64(std::floor(first + double(kEnd + 1) * step - plot.left())) == col) {
            ++kEnd;
            const double v = curve[std::size_t(kEnd)];
            if (v < mn) {
                mn = v;
                kmn = kEnd;
            }
            if (v > mx) {
                mx = v;
                kmx = kEnd;
            }
        }
        // A sample on the right edge can open a column whose middle lies outside the plot, hence
        // the limit.
        const double x = std::min(plot.right(), plot.left() + double(col) + 0.5);
        if (kmn <= kmx) {
            out.emplace_back(x, yOf(mn));
            out.emplace_back(x, yOf(mx));
        } else {
            out.emplace_back(x, yOf(mx));
            out.emplace_back(x, yOf(mn));
        }
        k = kEnd + 1;
    }
    // The newest sample stays on the right edge.
    out.emplace_back(plot.right(), yOf(curve[std::size_t(m - 1)]));
}

} // namespace trend_chart

namespace TrendPick {

namespace {
int clampLimit(int limit) { return std::clamp(limit, 1, 8); }
} // namespace

std::vector<int> active(std::span<const int> picks, int count, int limit)
{
    limit = clampLimit(limit);
    std::vector<int> valid;
    for (int p : picks)
        if (p >= 0 && p < count)
            valid.push_back(p);
    if (!valid.empty()) {
        // The newest picks are at the end, so the surplus goes from the front: 1, 4, 6 with limit
        // 2 leaves 4, 6.
        if (int(valid.size()) > limit)
            valid.erase(valid.begin(), valid.end() - limit);
        return valid;
    }
    // Without a valid pick the first rows stand in: count 3 and limit 4 give 0, 1, 2.
    std::vector<int> first;
    for (int i = 0; i < std::min(count, limit); ++i)
        first.push_back(i);
    return first;
}

// Toggles a row, dropping the oldest picks once the limit is passed. With limit 1 the row replaces
// the list, so choosing it again does not unpick it.
std::vector<int> apply(std::span<const int> picks, int index, int limit, int count)
{
    limit = clampLimit(limit);
    if (limit == 1)
        return { index };
    // Empty picks start from the default rows that active reports. With limit 3 and count 5, index
    // 1 then leaves 0, 2, while index 4 leaves 1, 2, 4.
    std::vector<int> list = picks.empty() ? active({}, count, limit) : std::vector<int>(picks.begin(), picks.end());
    const auto before = list.size();
    std::erase(list, index);
    // An unchanged size means the row was not in the list, so it is added.
    if (list.size() == before) {
        list.push_back(index);
        while (int(list.size()) > limit)
            list.erase(list.begin());
    }
    return list;
}

} // namespace TrendPick

namespace live_time {

bool fresh(qint64 atUs, qint64 nowUs)
{
    // Anything below one millisecond, including zero, counts as no time at all.
    if (atUs / 1000 <= 0)
        return false;
    // The division cuts off the fraction: an age of 5,999,999 µs is still fresh, 6,000,000 µs is
    // not.
    return (nowUs - atUs) / 1000000 <= 5;
}

QString hms(qint64 atUs) { return QDateTime::fromMSecsSinceEpoch(atUs / 1000).toString(QStringLiteral("HH:mm:ss")); }

// Longer numbers are not cut: 12345 with w = 3 stays 12345.
QString slot(qint64 v, int w) { return QString::number(v).rightJustified(w, QLatin1Char(' ')); }

} // namespace live_time

} // namespace qx
