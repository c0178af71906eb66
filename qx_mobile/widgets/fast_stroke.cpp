/*
 * Draws wide or glowing curves with cheap raster work in place of wide antialiased strokes. One
 * route strokes thin lines side by side through QPainter. The other reduces a curve to pixel
 * columns, fills them as spans into a SpanLayer, and can blur an image or blend one in enlarged. A
 * layer is used in the order reset, then fill or drawScaled, then draw. Its pixels are
 * premultiplied ARGB, and dirty_ bounds what was written, so clearing and drawing can skip the
 * rest.
 */
#include "qx_mobile/widgets/fast_stroke.h"

#include "qx_mobile/widgets/spectrum_math.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace qx::fast_stroke {

namespace {

// Picks bytes 0 and 2 of a pixel; the empty byte above each gives products room, so two channels
// share one multiplication.
constexpr quint32 kLanes = 0x00FF00FF;

// d × f / 255 per channel, two channels at a time, rounded as the paint engine does.
quint32 mul255(quint32 d, quint32 f)
{
    // x / 255 is computed as (x + (x >> 8) + 128) >> 8. For d = 200 and f = 128, x is 25600 and
    // the sum 25828, which gives 100. The largest sum, 65407, still fits a 16-bit lane, so nothing
    // carries into the neighbour.
    quint32 lo = (d & kLanes) * f;
    lo = ((lo + ((lo >> 8) & kLanes) + 0x00800080) >> 8) & kLanes;
    quint32 hi = ((d >> 8) & kLanes) * f;
    // Not shifted down: the high byte of each lane is already where these two channels belong.
    hi = (hi + ((hi >> 8) & kLanes) + 0x00800080) & ~kLanes;
    return lo | hi;
}

// a + (b − a) × w / 256 per channel, w in 0 … 256.
quint32 lerp256(quint32 a, quint32 b, quint32 w)
{
    // The weights add up to 256, so w = 0 returns a and w = 256 returns b exactly. Between them
    // the result is cut, not rounded: 100 and 200 with w = 64 give 125.
    const quint32 v = 256 - w;
    const quint32 lo = (((a & kLanes) * v + (b & kLanes) * w) >> 8) & kLanes;
    const quint32 hi = ((((a >> 8) & kLanes) * v + ((b >> 8) & kLanes) * w) >> 8) & kLanes;
    return lo | (hi << 8);
}

// For each target pixel along one axis: the two source pixels its centre falls between (held at
// the edges of [first, last]) and the weight of the second.
struct Taps {
    // Source pixels counted from first.
    struct Tap {
        int a, b;
        quint32 w;
    };
    std::vector<Tap> taps;
    // cellStart[i - first]: the first target pixel whose centre lies in source pixel i.
    std::vector<int> cellStart;
    void build(int first, int last, qreal scale, int limit)
    {
        // A target pixel belongs to the source pixel its centre falls in. At scale 3, source
        // pixels 0 to 9 own target pixels 0 to 29.
        const int from = std::max(0, int(std::ceil(first * scale - 0.5)));
        const int to = std::min(limit, int(std::ceil((last + 1) * scale - 0.5)));
        const int n = std::max(0, to - from);
        taps.resize(std::size_t(n));
        for (int k = 0; k < n; ++k) {
            // The target centre in source coordinates, measured from source pixel centres. At
            // scale 3, target pixel 2 gives s = 0.33, so it mixes pixels 0 and 1 with weight 85
            // for the second. Target pixel 0 gives -0.33, and both taps are held at pixel 0.
            const qreal s = (from + k + 0.5) / scale - 0.5;
            const int i = int(std::floor(s));
            taps[std::size_t(k)] = { std::clamp(i, first, last) - first, std::clamp(i + 1, first, last) - first,
                quint32(std::lround((s - i) * 256)) };
        }
        // One entry more than there are source pixels, so that cellStart[j + 1] also ends the last
        // cell.
        cellStart.resize(std::size_t(last - first + 2));
        for (int i = first; i <= last + 1; ++i)
            cellStart[std::size_t(i - first)] = std::clamp(int(std::ceil(i * scale - 0.5)), from, to);
        origin = from;
    }
    int origin = 0; // the target pixel of index 0
};

} // namespace

// The raster engine draws one-pixel antialiased strokes on its fast path, many times cheaper
// than one wide antialiased stroke.
void strokeWide(
    QPainter& p, const std::vector<QPointF>& pts, const QColor& color, qreal width, QPointF spread, qreal step)
{
    p.setPen(QPen(color, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The pen itself covers one pixel, so the copies only spread over the rest, at most step
    // apart; step must be above zero. Width 4 with step 1 gives four strokes at -1.5, -0.5, 0.5
    // and 1.5 along spread.
    const qreal extra = std::max<qreal>(0, width - 1);
    const int n = 1 + int(std::ceil(extra / step));
    for (int i = 0; i < n; ++i) {
        // A single stroke stays on the curve, which also avoids dividing by n - 1 = 0.
        const qreal d = n == 1 ? 0 : -extra / 2 + extra * i / (n - 1);
        p.translate(spread * d);
        p.drawPolyline(pts.data(), int(pts.size()));
        p.translate(-spread * d);
    }
}

void columnEnvelope(const std::vector<QPointF>& pts, qreal scale, std::vector<QPointF>& out)
{
    out.clear();
    // Only neighbours in the list are grouped, so points of one column must follow each other. j
    // ends on the first point of the next column.
    for (std::size_t k = 0; k < pts.size();) {
        const qreal column = std::floor(pts[k].x() * scale);
        std::size_t least = k, most = k, j = k + 1;
        for (; j < pts.size() && std::floor(pts[j].x() * scale) == column; ++j) {
            if (pts[j].y() < pts[least].y())
                least = j;
            if (pts[j].y() > pts[most].y())
                most = j;
        }
        const qreal x = column + 0.5;
        // The lowest and highest point keep their order along the curve, so joining the output
        // does not add a false zigzag. At scale 2, points (1.1, 5), (1.2, 9), (1.4, 3) become
        // (2.5, 18), (2.5, 6). A column with one point yields it twice.
        const std::size_t first = std::min(least, most), second = std::max(least, most);
        out.emplace_back(x, pts[first].y() * scale);
        out.emplace_back(x, pts[second].y() * scale);
        k = j;
    }
}

void fillColumnGlow(
    SpanLayer& layer, const std::vector<QPointF>& columns, std::vector<QRect>& spans, const QColor& color, qreal width)
{
    // The core is the largest odd whole width that fits, at least 1, so it can sit evenly around
    // the curve. Width 4.5 gives core 3 and edge 0.75: a span two wider is laid first at 0.75 of
    // the alpha, then the core goes over it.
    const int core = 1 + 2 * std::max(0, int(std::floor((width - 1) / 2)));
    const qreal edge = std::clamp<qreal>((width - core) / 2, 0, 1);
    if (edge > 0) {
        QColor faint = color;
        faint.setAlphaF(float(edge * color.alphaF()));
        spectrum_chart::columnSpans(columns, core + 2, spans);
        layer.fill(spans, faint);
    }
    spectrum_chart::columnSpans(columns, core, spans);
    layer.fill(spans, color);
}

QRect inkBounds(const std::vector<QPointF>& pts, qreal width, qreal dpr)
{
    if (pts.empty())
        return {};
    qreal x0 = pts.front().x(), x1 = x0, y0 = pts.front().y(), y1 = y0;
    for (const QPointF& q : pts) {
        x0 = std::min(x0, q.x());
        x1 = std::max(x1, q.x());
        y0 = std::min(y0, q.y());
        y1 = std::max(y1, q.y());
    }
    // The margin is wider than half a stroke and is added before scaling. Points (10, 10) and (20,
    // 12) with width 2 and dpr 2 give a 36 by 20 rectangle at (12, 12); fractions are rounded
    // outwards.
    const qreal m = width + 2;
    return QRectF(QPointF(x0 - m, y0 - m) * dpr, QPointF(x1 + m, y1 + m) * dpr).toAlignedRect();
}

// Two colour channels at a time in 16-bit lanes: a few integer operations per pixel. Both passes
// run along rows, so the vertical one walks memory in order too.
void binomialBlur(QImage& img, int passes)
{
    // Each pass weighs a pixel and its neighbours 1-2-1 along rows, then along columns, and adds
    // half a square pixel of variance per axis. The image must have 32-bit pixels; one under 3
    // pixels on either side is left as it is.
    const int w = img.width(), h = img.height();
    if (w < 3 || h < 3)
        return;
    constexpr quint32 m = 0x00FF00FF;
    const auto mix = [](quint32 a, quint32 b, quint32 c) {
        // A lane reaches at most 4 × 255 + 2 = 1022, so it cannot overflow. The added 2 rounds: 0,
        // 255, 0 gives 128. The mask then drops bits shifted in from the upper lane.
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
            // The edge pixel stands in for its missing neighbour, so borders do not darken towards
            // transparent.
            px[0] = mix(here[0], here[0], here[1]);
            for (int x = 1; x + 1 < w; ++x)
                px[x] = mix(here[std::size_t(x - 1)], here[std::size_t(x)], here[std::size_t(x + 1)]);
            px[w - 1] = mix(here[std::size_t(w - 2)], here[std::size_t(w - 1)], here[std::size_t(w - 1)]);
        }
        // Each row from its unblurred neighbours: the row above is kept before it is overwritten.
        std::copy(base, base + w, above.begin());
        for (int y = 0; y < h; ++y) {
            quint32* px = base + y * stride;
            // The row below has not been overwritten yet. On the last row this is px itself, where
            // each pixel is read before it is written.
            const quint32* below = y + 1 < h ? px + stride : px;
            std::copy(px, px + w, here.begin());
            for (int x = 0; x < w; ++x)
                px[x] = mix(above[std::size_t(x)], here[std::size_t(x)], below[x]);
            // here holds this row as it was before the vertical pass, which is what the next row
            // needs as above.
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
        // Forces fill to build new stamps, even when the new size has the same pixel count, as
        // with 10 × 20 and 20 × 10.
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
    // Each translucent call gets its own number, so stamps need no clearing between calls. When
    // the counter wraps to 0, old stamps could match new numbers, so they are wiped and counting
    // restarts at 1.
    if (!opaque && (stamp_.size() != std::size_t(w) * std::size_t(h) || ++call_ == 0)) {
        stamp_.assign(std::size_t(w) * std::size_t(h), 0);
        call_ = 1;
    }
    const quint32 inv = 255 - alpha;
    // Starts as an inverted box; x1 stays -1 when every rectangle misses the image, and dirty_ is
    // then left alone.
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
                // Overlapping rectangles must not darken each other: alpha 128 on an empty pixel
                // stays 128, where a second blend would make it 192.
                if (st[x] == call_)
                    continue;
                st[x] = call_;
                px[x] = src + mul255(px[x], inv);
            }
        }
    }
    if (x1 >= 0)
        dirty_ |= QRect(QPoint(x0, y0), QPoint(x1, y1));
}

void SpanLayer::drawScaled(const QImage& src, const QRect& from, qreal scale, qreal opacity)
{
    const QRect r = from & src.rect();
    // Scaled to 0 … 256 for lerp256, so full opacity becomes exactly 256 and the fading step can
    // be skipped.
    const quint32 alpha = quint32(std::clamp<long>(std::lround(opacity * 256), 0, 256));
    if (r.isEmpty() || !(scale > 0) || alpha == 0 || src.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    thread_local Taps xs, ys;
    xs.build(r.left(), r.right(), scale, image_.width());
    ys.build(r.top(), r.bottom(), scale, image_.height());
    // Which source pixels have ink within one pixel: only their cells can take any.
    const int w = r.width(), h = r.height();
    thread_local std::vector<quint8> inked, near;
    inked.assign(std::size_t(w) * std::size_t(h), 0);
    near.assign(std::size_t(w) * std::size_t(h), 0);
    for (int j = 0; j < h; ++j) {
        const auto* line = reinterpret_cast<const quint32*>(src.constScanLine(r.top() + j)) + r.left();
        quint8* row = inked.data() + std::size_t(j) * std::size_t(w);
        for (int i = 0; i < w; ++i)
            if (line[i]) {
                // Ink is spread sideways here and up and down in the next loop, because a target
                // pixel also mixes in the neighbours of the source pixel it lies in.
                row[std::max(0, i - 1)] = row[i] = row[std::min(w - 1, i + 1)] = 1;
            }
    }
    for (int j = 0; j < h; ++j)
        for (int k = std::max(0, j - 1); k <= std::min(h - 1, j + 1); ++k) {
            const quint8* in = inked.data() + std::size_t(k) * std::size_t(w);
            quint8* out = near.data() + std::size_t(j) * std::size_t(w);
            for (int i = 0; i < w; ++i)
                out[i] |= in[i];
        }
    thread_local std::vector<quint32> column; // one target row's vertical mix of the source columns, faded
    column.resize(std::size_t(w));
    const qsizetype stride = image_.bytesPerLine() / 4;
    auto* base = reinterpret_cast<quint32*>(image_.bits());
    int x0 = image_.width(), y0 = image_.height(), x1 = -1, y1 = -1;
    for (int j = 0; j < h; ++j) {
        const quint8* mark = near.data() + std::size_t(j) * std::size_t(w);
        // The cells of successive source rows adjoin without overlap, so each target row is
        // blended once.
        const int yFrom = ys.cellStart[std::size_t(j)], yTo = ys.cellStart[std::size_t(j + 1)];
        for (int y = yFrom; y < yTo; ++y) {
            const Taps::Tap& ty = ys.taps[std::size_t(y - ys.origin)];
            const auto* top = reinterpret_cast<const quint32*>(src.constScanLine(r.top() + ty.a)) + r.left();
            const auto* bottom = reinterpret_cast<const quint32*>(src.constScanLine(r.top() + ty.b)) + r.left();
            quint32* px = base + y * stride;
            for (int i = 0; i < w;) {
                if (!mark[i]) {
                    ++i;
                    continue;
                }
                int end = i;
                while (end < w && mark[end])
                    ++end;
                // The run's cells reach one source column to each side.
                // The opacity is applied here, to a third as many pixels at the usual scale.
                for (int c = std::max(0, i - 1); c < std::min(w, end + 1); ++c) {
                    const quint32 v = lerp256(top[c], bottom[c], ty.w);
                    column[std::size_t(c)] = alpha == 256 ? v : lerp256(0, v, alpha);
                }
                const int xFrom = xs.cellStart[std::size_t(i)], xTo = xs.cellStart[std::size_t(end)];
                const Taps::Tap* tx = xs.taps.data() - xs.origin;
                for (int x = xFrom; x < xTo; ++x) {
                    const quint32 a = column[std::size_t(tx[x].a)], b = column[std::size_t(tx[x].b)];
                    if (!(a | b))
                        continue;
                    const quint32 s = lerp256(a, b, tx[x].w);
                    const quint32 d = px[x];
                    // Source over with premultiplied colours; on an empty target pixel the result
                    // is s itself, so the multiplication is left out.
                    px[x] = d ? s + mul255(d, 255 - qAlpha(s)) : s;
                }
                if (xTo > xFrom) {
                    // Grows by the whole run, including pixels skipped as empty, so the box may be
                    // larger than the ink but never smaller.
                    x0 = std::min(x0, xFrom);
                    x1 = std::max(x1, xTo - 1);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
                i = end;
            }
        }
    }
    if (x1 >= 0)
        dirty_ |= QRect(QPoint(x0, y0), QPoint(x1, y1));
}

void SpanLayer::draw(QPainter& p) const
{
    // The position is in the painter's units and the source rectangle in image pixels: a dirty
    // corner at (12, 8) with ratio 2 is drawn at (6, 4).
    if (!dirty_.isEmpty())
        p.drawImage(QPointF(dirty_.topLeft()) / image_.devicePixelRatio(), image_, dirty_);
}

} // namespace qx::fast_stroke
