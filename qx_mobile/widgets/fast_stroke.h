#pragma once
// Drawing helpers of the live charts that keep the raster engine on its fast paths: wide lines as
// a few one-pixel strokes, and a cheap blur of a glow layer.
#include <QColor>
#include <QImage>
#include <QPointF>
#include <vector>

class QPainter;

namespace qx::fast_stroke {

// A polyline of the given width as one-pixel strokes side by side, offset along spread (a unit
// direction): vertical for curves that run sideways, diagonal for curves with steep parts.
void strokeWide(QPainter& p, const std::vector<QPointF>& pts, const QColor& color, qreal width,
    QPointF spread = QPointF(0, 1), qreal step = 0.6);

// [1 2 1] / 4 passes in both directions over a premultiplied ARGB image; each pass adds a
// variance of 0.5 px², approximating a Gaussian.
void binomialBlur(QImage& img, int passes);

} // namespace qx::fast_stroke
