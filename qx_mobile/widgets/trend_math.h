#pragma once
// The arithmetic of the trend chart and the live lists: axis texts, sample marks and positions,
// which rows are picked, trend colours, badge contrast, freshness. No painting here.
#include "qx_mobile/theme/qx_colors.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <array>
#include <span>
#include <vector>

namespace qx {

namespace trend_chart {

// The oscilloscope look's eight curve colours and its fixed colours.
const std::array<QColor, 8>& scopePalette();
inline constexpr QRgb kScopeBackground = 0xFF050A07;
inline constexpr QRgb kScopeMajor = 0xFF3D8F5A;
inline constexpr QRgb kScopeMinor = 0xFF1A3D28;
inline constexpr QRgb kScopeLabel = 0xFFB7E2C4;
inline constexpr QRgb kScopeCurrent = 0xFF3DFF8A;

// Colour of the curve and badge of row n (1-based); n = 0 gives the last entry.
QColor trendColor(const QxColors& colors, int n, bool scope);
QColor trendMarkColor(const QxColors& colors, int n, const QString& style);

// [max, middle, min] for the y axis.
std::array<QString, 3> trendAxisTexts(double lo, double hi);
// The three sample numbers under the x axis for a longest curve of n samples.
std::array<qint64, 3> trendSampleMarks(qint64 n);
// x of sample k of a curve of m samples, the longest having n; curves end on the right edge.
double trendSampleX(double left, double width, qint64 n, qint64 m, qint64 k);

// WCAG 2.0 relative luminance of an sRGB colour.
double relativeLuminance(const QColor& c);
// Number colour on a filled badge: near-black on light fills, white on dark ones.
QColor badgeTextColor(const QColor& fill);

struct Range {
    double lo = 0, hi = 0;
    qint64 longest = 1;
    bool hasData = false;
};
// Scans the curves (longest length, smallest and largest value) and widens the range for drawing.
Range scanCurves(std::span<const std::vector<double>> curves);

// The polyline of one curve in the plot rectangle. When the curve has more samples than the
// plot has pixel columns, each column gets its minimum and maximum instead (an envelope), so the
// point count stays near twice the width. Writes into out, reusing its storage.
void curvePoints(
    std::span<const double> curve, qint64 longest, const QRectF& plot, double lo, double hi, std::vector<QPointF>& out);

} // namespace trend_chart

// Which rows of a live list are picked for the trend. Row indices are 0-based.
namespace TrendPick {
std::vector<int> active(std::span<const int> picks, int count, int limit);
std::vector<int> apply(std::span<const int> picks, int index, int limit, int count);
} // namespace TrendPick

namespace live_time {
// Fresh: after the epoch and at most 5 whole seconds old (a time in the future is fresh). µs.
bool fresh(qint64 atUs, qint64 nowUs);
// "HH:MM:SS" in local time.
QString hms(qint64 atUs);
// The decimal text of v, blank-filled on the left to w characters.
QString slot(qint64 v, int w);
} // namespace live_time

} // namespace qx
