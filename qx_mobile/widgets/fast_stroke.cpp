#include "qx_mobile/widgets/fast_stroke.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace qx::fast_stroke {

// The raster engine draws one-pixel antialiased strokes on its fast path, many times cheaper
// than one wide antialiased stroke.
void strokeWide(
    QPainter& p, const std::vector<QPointF>& pts, const QColor& color, qreal width, QPointF spread, qreal step)
{
    p.setPen(QPen(color, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal extra = std::max<qreal>(0, width - 1);
    const int n = 1 + int(std::ceil(extra / step));
    for (int i = 0; i < n; ++i) {
        const qreal d = n == 1 ? 0 : -extra / 2 + extra * i / (n - 1);
        p.translate(spread * d);
        p.drawPolyline(pts.data(), int(pts.size()));
        p.translate(-spread * d);
    }
}

// Two colour channels at a time in 16-bit lanes: a few integer operations per pixel.
void binomialBlur(QImage& img, int passes)
{

    const int w = img.width(), h = img.height();
    if (w < 3 || h < 3)
        return;
    thread_local std::vector<quint32> line;
    line.resize(std::size_t(std::max(w, h)));
    auto pass = [](quint32* px, int n, qsizetype stride, std::vector<quint32>& tmp) {
        for (int i = 0; i < n; ++i)
            tmp[std::size_t(i)] = px[i * stride];
        constexpr quint32 m = 0x00FF00FF;
        for (int i = 0; i < n; ++i) {
            const quint32 a = tmp[std::size_t(i > 0 ? i - 1 : 0)];
            const quint32 b = tmp[std::size_t(i)];
            const quint32 c = tmp[std::size_t(i + 1 < n ? i + 1 : n - 1)];
            const quint32 lo = ((a & m) + 2 * (b & m) + (c & m) + 0x00020002) >> 2;
            const quint32 hi = (((a >> 8) & m) + 2 * ((b >> 8) & m) + ((c >> 8) & m) + 0x00020002) >> 2;
            px[i * stride] = (lo & m) | ((hi & m) << 8);
        }
    };
    const qsizetype stride = img.bytesPerLine() / 4;
    auto* base = reinterpret_cast<quint32*>(img.bits());
    for (int k = 0; k < passes; ++k) {
        for (int y = 0; y < h; ++y)
            pass(base + y * stride, w, 1, line);
        for (int x = 0; x < w; ++x)
            pass(base + x, h, stride, line);
    }
}

} // namespace qx::fast_stroke
