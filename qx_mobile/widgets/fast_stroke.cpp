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

// Two colour channels at a time in 16-bit lanes: a few integer operations per pixel. Both passes
// run along rows, so the vertical one walks memory in order too.
void binomialBlur(QImage& img, int passes)
{
    const int w = img.width(), h = img.height();
    if (w < 3 || h < 3)
        return;
    constexpr quint32 m = 0x00FF00FF;
    const auto mix = [](quint32 a, quint32 b, quint32 c) {
        const quint32 lo = ((a & m) + 2 * (b & m) + (c & m) + 0x00020002) >> 2;
        const quint32 hi = (((a >> 8) & m) + 2 * ((b >> 8) & m) + ((c >> 8) & m) + 0x00020002) >> 2;
        return (lo & m) | ((hi & m) << 8);
    };
    thread_local std::vector<quint32> above, here;
    above.resize(std::size_t(w));
    here.resize(std::size_t(w));
    const qsizetype stride = img.bytesPerLine() / 4;
    auto* base = reinterpret_cast<quint32*>(img.bits());
    for (int k = 0; k < passes; ++k) {
        for (int y = 0; y < h; ++y) {
            quint32* px = base + y * stride;
            std::copy(px, px + w, here.begin());
            px[0] = mix(here[0], here[0], here[1]);
            for (int x = 1; x + 1 < w; ++x)
                px[x] = mix(here[std::size_t(x - 1)], here[std::size_t(x)], here[std::size_t(x + 1)]);
            px[w - 1] = mix(here[std::size_t(w - 2)], here[std::size_t(w - 1)], here[std::size_t(w - 1)]);
        }
        // Each row from its unblurred neighbours: the row above is kept before it is overwritten.
        std::copy(base, base + w, above.begin());
        for (int y = 0; y < h; ++y) {
            quint32* px = base + y * stride;
            const quint32* below = y + 1 < h ? px + stride : px;
            std::copy(px, px + w, here.begin());
            for (int x = 0; x < w; ++x)
                px[x] = mix(above[std::size_t(x)], here[std::size_t(x)], below[x]);
            above.swap(here);
        }
    }
}

void SpanLayer::reset(QSize size)
{
    size = size.expandedTo(QSize(1, 1));
    if (image_.size() != size) {
        image_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
        image_.fill(Qt::transparent);
        stamp_.clear();
    } else if (!dirty_.isEmpty()) {
        // Only what was written needs clearing.
        const qsizetype stride = image_.bytesPerLine() / 4;
        auto* base = reinterpret_cast<quint32*>(image_.bits());
        for (int y = dirty_.top(); y <= dirty_.bottom(); ++y)
            std::fill_n(base + y * stride + dirty_.left(), dirty_.width(), 0u);
    }
    dirty_ = QRect();
}

void SpanLayer::fill(const std::vector<QRect>& rects, const QColor& color)
{
    const QRgb src = qPremultiply(color.rgba());
    const quint32 alpha = qAlpha(src);
    if (rects.empty() || alpha == 0)
        return;
    const int w = image_.width(), h = image_.height();
    const qsizetype stride = image_.bytesPerLine() / 4;
    auto* base = reinterpret_cast<quint32*>(image_.bits());
    const bool opaque = alpha == 255;
    if (!opaque && (stamp_.size() != std::size_t(w) * std::size_t(h) || ++call_ == 0)) {
        stamp_.assign(std::size_t(w) * std::size_t(h), 0);
        call_ = 1;
    }
    const quint32 inv = 255 - alpha;
    constexpr quint32 m = 0x00FF00FF;
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (const QRect& r : rects) {
        const int left = std::max(0, r.left()), right = std::min(w - 1, r.right());
        const int top = std::max(0, r.top()), bottom = std::min(h - 1, r.bottom());
        if (left > right || top > bottom)
            continue;
        x0 = std::min(x0, left);
        x1 = std::max(x1, right);
        y0 = std::min(y0, top);
        y1 = std::max(y1, bottom);
        if (opaque) {
            // Curves give spans one or two pixels wide.
            quint32* px = base + top * stride + left;
            const int n = right - left + 1;
            if (n == 1) {
                for (int y = top; y <= bottom; ++y, px += stride)
                    px[0] = src;
            } else if (n == 2) {
                for (int y = top; y <= bottom; ++y, px += stride)
                    px[0] = px[1] = src;
            } else {
                for (int y = top; y <= bottom; ++y, px += stride)
                    std::fill(px, px + n, src);
            }
            continue;
        }
        // Source over, counting each pixel once: the stamp tells whether this call covered it.
        for (int y = top; y <= bottom; ++y) {
            quint32* px = base + y * stride;
            quint16* st = stamp_.data() + std::size_t(y) * std::size_t(w);
            for (int x = left; x <= right; ++x) {
                if (st[x] == call_)
                    continue;
                st[x] = call_;
                const quint32 d = px[x];
                // d × inv / 255 per channel, two channels at a time, rounded as the paint engine does.
                quint32 lo = (d & m) * inv;
                lo = ((lo + ((lo >> 8) & m) + 0x00800080) >> 8) & m;
                quint32 hi = ((d >> 8) & m) * inv;
                hi = (hi + ((hi >> 8) & m) + 0x00800080) & ~m;
                px[x] = src + (lo | hi);
            }
        }
    }
    if (x1 >= 0)
        dirty_ |= QRect(QPoint(x0, y0), QPoint(x1, y1));
}

void SpanLayer::draw(QPainter& p) const
{
    if (!dirty_.isEmpty())
        p.drawImage(QPointF(dirty_.topLeft()) / image_.devicePixelRatio(), image_, dirty_);
}

} // namespace qx::fast_stroke
