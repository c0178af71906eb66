#pragma once
// The arithmetic of the spectrum chart: the visible wavelength window and its gestures, the
// automatic window, wavelength ticks, the intensity scale and labels, and the per-column
// reduction of long spectra. No painting here.
#include "qx_mobile/models/spectrum_frame.h"

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

namespace qx {

// The visible wavelength window in pm; draws nothing unless max > min.
struct WlViewport {
    double min = 0;
    double max = 0;

    static constexpr double kLowest = 1400000;
    static constexpr double kHighest = 1700000;
    static constexpr double kMinSpan = 500;
    static constexpr double kMaxSpan = 300000;

    double span() const { return max - min; }
    // Shifts both edges by delta pm, then clamps.
    void pan(double deltaPm);
    // Divides the span by factor (kept within kMinSpan..kMaxSpan) about focusPm, which keeps
    // its relative place, then clamps.
    void zoom(double factor, double focusPm);
    // Moves the window inside kLowest..kHighest without changing its span; a window wider than
    // kMaxSpan is first narrowed about its centre, since it could not fit otherwise.
    void clamp();

    bool operator==(const WlViewport&) const = default;
};
std::size_t qHash(const WlViewport& v, std::size_t seed = 0) noexcept;

using SpectrumFrames = std::vector<SpectrumFramePtr>;

namespace spectrum_chart {

inline constexpr WlViewport kDefaultWindow { 1525000, 1565000 };

// The window over the first and last wavelengths of the frames, 2 % wider on each side; the
// default window when the frames give no extent.
WlViewport viewportCovering(std::span<const SpectrumFramePtr> frames);

// The wavelength under x of a control width wide; the window's middle without a width.
double pmAt(const WlViewport& v, double width, double x);

// The tick step for a window: 1, 2, 5 or 10 times a power of ten, about a sixth of the span.
double niceStep(double min, double max);
// The multiples of niceStep inside [min, max], ascending.
std::vector<double> niceTicks(double min, double max);

// The largest intensity of all points of all frames times 1.08; 1 when none is above 0.
double computeYMax(std::span<const SpectrumFramePtr> frames);

// A tick in nm with one decimal.
QString tickLabel(double pm);
// An intensity label: "12k", "345", "12.3" or "1.23".
QString intensityLabel(double v);

// Where the plot lies in a control of that size for that font size; empty when there is no room.
QRectF plotRect(double width, double height, double fontSize);

// Vertical spans without gaps covering a per-column path (pairs of lowest, highest point at a
// pixel's centre): each column's range, and its half of the gap to a neighbour whose range does not
// touch it, each width pixels wide (centred when the width is odd): what the painter fills instead of
// stroking thousands of short steep segments. Writes into out, reusing its storage.
void columnSpans(const std::vector<QPointF>& path, int width, std::vector<QRect>& out);

// The path of one frame in the plot: the visible points in order, or, when there are more than
// twice as many as the plot has pixel columns, each pixel column's lowest then highest point, at
// the column's centre (then it gives true). Writes into out, reusing its storage.
bool framePath(
    const SpectrumFrame& frame, const WlViewport& v, const QRectF& plot, double yMax, std::vector<QPointF>& out);

// The per-column path framePath gives for `small`, the plot shrunk by a whole factor, from the one
// it gave for plot: each small column gathers that many whole columns.
void shrinkColumnPath(
    const std::vector<QPointF>& path, const QRectF& plot, const QRectF& small, int factor, std::vector<QPointF>& out);

} // namespace spectrum_chart

} // namespace qx
