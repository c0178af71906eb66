#pragma once
// Drawing helpers of the live charts that keep the raster engine on its fast paths: wide lines as
// a few one-pixel strokes, and a cheap blur of a glow layer.
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <vector>

class QPainter;

namespace qx::fast_stroke {

// A polyline of the given width as one-pixel strokes side by side, offset along spread (a unit
// direction): vertical for curves that run sideways, diagonal for curves with steep parts.
void strokeWide(QPainter& p, const std::vector<QPointF>& pts, const QColor& color, qreal width,
    QPointF spread = QPointF(0, 1), qreal step = 0.6);

// The path through pts scaled by `scale`, with the points of each pixel column of the result reduced to
// the two extremes of that column, in the order they come, at the column's centre (twice the same point
// for a column of one value): what a thin stroke through many points per column draws, for a fraction
// of the cost, and a per-column path for the spans below.
void columnEnvelope(const std::vector<QPointF>& pts, qreal scale, std::vector<QPointF>& out);

// Where a stroke of that width through the points can leave ink, in pixels of a layer dpr to a unit.
QRect inkBounds(const std::vector<QPointF>& pts, qreal width, qreal dpr);

// [1 2 1] / 4 passes in both directions over a premultiplied ARGB image; each pass adds a
// variance of 0.5 px², approximating a Gaussian.
void binomialBlur(QImage& img, int passes);

// A transparent layer that takes axis-aligned rectangles (the vertical spans of per-column curves)
// written straight into its pixels: tens of thousands of spans a frame cost far less than through
// the paint engine. It is drawn onto the target in one blit.
class SpanLayer;

// A per-column path (pairs of points at pixel centres) as the spans of a wide stroke of a width that
// need not be a whole odd number: spans of the odd width below it, with a one-pixel edge at each side
// at the opacity of what is left over, so that it is as heavy as the stroke and centred on its columns.
// For glows, which are blurred afterwards.
void fillColumnGlow(
    SpanLayer& layer, const std::vector<QPointF>& columns, std::vector<QRect>& spans, const QColor& color, qreal width);

class SpanLayer {
public:
    // Makes the layer that size, all transparent again.
    void reset(QSize size);
    // All transparent again, keeping the size.
    void clear() { reset(image_.size()); }
    // Fills each rectangle (clipped to the layer) with one colour. Every pixel is covered at most
    // once per call, so a translucent curve is not darker where its spans overlap.
    void fill(const std::vector<QRect>& rects, const QColor& color);
    // Lays src's `from` rectangle down, scaled so that its pixel (x, y) covers [x·scale, (x+1)·scale)
    // here, filtered bilinearly (edges held) at the opacity, source over: as a painter with smooth
    // scaling would, but working only around src's inked pixels.
    void drawScaled(const QImage& src, const QRect& from, qreal scale, qreal opacity);
    // Where anything has been written since reset.
    QRect dirty() const { return dirty_; }
    QImage& image() { return image_; }
    const QImage& image() const { return image_; }
    // Marks an area written by other means (a painter on image()).
    void touch(const QRect& r) { dirty_ |= r & image_.rect(); }
    // Lays the written part down at the target's origin.
    void draw(QPainter& p) const;

private:
    QImage image_;
    QRect dirty_;
    std::vector<quint16> stamp_; // the call that last covered each pixel
    quint16 call_ = 0;
};

} // namespace qx::fast_stroke
