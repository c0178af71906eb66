/*
 * Draws with the span layer, the blur and the column reducer and checks the result against a plain
 * reference: QPainter, a direct formula, or values written out by hand. The layer tests share one
 * path: reset() gives the layer its size and empties it, fills or a scaled image go in, laidDown()
 * puts it on an opaque ground, and a painter repeats the same steps on a second ground. Opaque
 * fills must match exactly, while blended ones may differ by a small rounding, measured by
 * maxChannelDiff().
 */
#include "qx_mobile/widgets/fast_stroke.h"

#include <QPainter>
#include <QRegion>
#include <gtest/gtest.h>
#include <random>

using namespace qx;
using fast_stroke::SpanLayer;

namespace {

constexpr QRgb kGround = 0xFF203040;

QImage ground(QSize size)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(kGround);
    return img;
}

// The layer laid down on a plain ground.
QImage laidDown(const SpanLayer& layer, QSize size)
{
    QImage img = ground(size);
    QPainter p(&img);
    layer.draw(p);
    return img;
}

// Largest difference in red, green or blue. Alpha is left out because both pictures start on an
// opaque ground and stay opaque. The size of a drives the loops, so b must be at least as large.
int maxChannelDiff(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max(
                { worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)) });
        }
    return worst;
}

// In the first set, two spans share column 4 on rows 5 to 10, where blending twice would show. In
// the second, column 0 on rows 0 to 2 is what remains of the first span.
const std::vector<std::vector<QRect>> kSpanSets = {
    { QRect(3, 2, 2, 9), QRect(4, 5, 2, 12), QRect(5, 0, 2, 3) }, // neighbours overlapping by a column
    { QRect(-3, -2, 4, 5), QRect(38, 20, 6, 9) }, // partly outside the layer
    { QRect(10, 10, 0, 4), QRect(12, 12, 3, 0) }, // empty
    { QRect(0, 0, 40, 30), QRect(8, 8, 1, 1) }, // all of it, then inside it again
};

} // namespace

TEST(SpanLayer, OpaqueSpansLookLikeFilledRectanglesAndTranslucentOnesCoverEachPixelOnce)
{
    const QSize size(40, 30);
    for (std::size_t k = 0; k < kSpanSets.size(); ++k) {
        const auto& spans = kSpanSets[k];
        SpanLayer layer;
        layer.reset(size);
        layer.fill(spans, QColor(0xFF, 0x80, 0x10));
        QImage want = ground(size);
        {
            QPainter p(&want);
            for (const QRect& r : spans)
                p.fillRect(r, QColor(0xFF, 0x80, 0x10));
        }
        EXPECT_EQ(laidDown(layer, size), want) << "opaque set " << k;

        // A faded curve: its union at that opacity, never darker where its spans overlap.
        const QColor faded(40, 200, 255, 89);
        // Without this the faded colour would blend over the opaque spans just drawn.
        layer.reset(size);
        layer.fill(spans, faded);
        QRegion united;
        for (const QRect& r : spans)
            united += r;
        want = ground(size);
        {
            QPainter p(&want);
            // Clipped to the union, the single fillRect blends each pixel once, however many spans
            // cover it.
            p.setClipRegion(united);
            p.fillRect(QRect(QPoint(0, 0), size), faded);
        }
        EXPECT_LE(maxChannelDiff(laidDown(layer, size), want), 1) << "translucent set " << k;
    }
}

TEST(SpanLayer, CurvesBlendInOrderAndResetLeavesNothingBehind)
{
    const QSize size(20, 20);
    SpanLayer layer;
    layer.reset(size);
    EXPECT_TRUE(layer.dirty().isEmpty());
    layer.fill({ QRect(2, 2, 10, 10) }, QColor(255, 0, 0));
    layer.fill({ QRect(6, 6, 10, 10) }, QColor(0, 0, 255, 128)); // over the first
    // The bounding box of both fills: 2 to 11 and 6 to 15 give 2 to 15, which is 14 pixels each
    // way.
    EXPECT_EQ(layer.dirty(), QRect(2, 2, 14, 14));
    QImage want = ground(size);
    {
        QPainter p(&want);
        p.fillRect(QRect(2, 2, 10, 10), QColor(255, 0, 0));
        p.fillRect(QRect(6, 6, 10, 10), QColor(0, 0, 255, 128));
    }
    EXPECT_LE(maxChannelDiff(laidDown(layer, size), want), 1);

    layer.reset(size);
    EXPECT_TRUE(layer.dirty().isEmpty());
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            ASSERT_EQ(layer.image().pixel(x, y), 0u) << x << "," << y;

    // Many translucent curves in one layer: the per-call marks wrap around without mistaking an
    // old mark for the present call. Call 1 covers the corner, 65534 more cover another pixel, and
    // the call that wraps round covers the corner again.
    const QColor half(255, 255, 255, 128);
    layer.fill({ QRect(0, 0, 1, 1) }, half);
    for (int i = 0; i < 65534; ++i)
        layer.fill({ QRect(5, 5, 1, 1) }, half);
    layer.fill({ QRect(0, 0, 1, 1) }, half);
    // 128 × 127 / 255 is 63.75, rounded to 64, and 128 + 64 = 192. Were the mark of call 1 taken
    // for the present call's, the pixel would be skipped and stay at 128.
    EXPECT_EQ(qAlpha(layer.image().pixel(0, 0)), 192) << "blended twice: 128 + 128 × 127 / 255";
}

TEST(SpanLayer, ScaledLayersLookAsThePaintersSmoothScaling)
{
    // A sparse glow: a few inked pixels (one at an edge of the part laid down) on transparency.
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> byte(0, 255);
    QImage glow(24, 16, QImage::Format_ARGB32_Premultiplied);
    glow.fill(Qt::transparent);
    for (const QPoint at : { QPoint(3, 4), QPoint(4, 4), QPoint(12, 9), QPoint(20, 2), QPoint(2, 13) }) {
        const int a = byte(rng);
        // The format is premultiplied and setPixel stores the value as given, so each colour is
        // scaled by a first: with a = 100, a byte of 255 becomes 100 and never exceeds the alpha.
        glow.setPixel(at, qRgba(byte(rng) * a / 255, byte(rng) * a / 255, byte(rng) * a / 255, a));
    }
    // Columns 2 to 21 and rows 1 to 13, so the inked pixel (2, 13) lies in a corner of the part,
    // where smoothing has neighbours on two sides only.
    const QRect from(2, 1, 20, 13);
    struct Case {
        qreal scale, opacity;
    };
    for (const Case c : { Case { 3, 0.28 }, Case { 6, 1 }, Case { 2.5, 0.6 } }) {
        // Four pixels to spare beyond the whole scaled image: at 2.5 the layer is 64 by 44.
        const QSize size(int(glow.width() * c.scale) + 4, int(glow.height() * c.scale) + 4);
        SpanLayer layer;
        layer.reset(size);
        // At scale 3 the scaled part starts at x = 6, inside this strip, so the two must blend. At
        // scale 6 it starts at 12, clear of it.
        layer.fill({ QRect(0, 0, 9, 40) }, QColor(0, 90, 200, 160)); // something under it
        layer.drawScaled(glow, from, c.scale, c.opacity);
        QImage want = ground(size);
        {
            QPainter p(&want);
            p.fillRect(QRect(0, 0, 9, 40), QColor(0, 90, 200, 160));
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.setOpacity(c.opacity);
            p.drawImage(QRectF(from.x() * c.scale, from.y() * c.scale, from.width() * c.scale, from.height() * c.scale),
                glow, from);
        }
        // Only the weights' rounding differs.
        EXPECT_LE(maxChannelDiff(laidDown(layer, size), want), 3) << c.scale;
        // The strip ends at x = 8, so the dirty box reaches columns 9 to 17 only if the scaled
        // image widened it.
        EXPECT_TRUE(layer.dirty().contains(QRect(QPoint(9, 9), QSize(9, 6)))) << c.scale;
    }
    // Nothing inked, nothing written.
    QImage clear(8, 8, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    SpanLayer layer;
    layer.reset(QSize(30, 30));
    layer.drawScaled(clear, clear.rect(), 3, 1);
    EXPECT_TRUE(layer.dirty().isEmpty());
}

TEST(BinomialBlur, MatchesTheSeparableKernelWithEdgesHeld)
{
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> byte(0, 255);
    QImage img(13, 9, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const int a = byte(rng);
            img.setPixel(x, y, qRgba(byte(rng) * a / 255, byte(rng) * a / 255, byte(rng) * a / 255, a));
        }
    // Straight from the definition: each channel (a + 2b + c + 2) / 4 along rows, then columns.
    const auto reference = [](QImage in, int passes) {
        const int w = in.width(), h = in.height();
        for (int k = 0; k < passes; ++k)
            for (int dir = 0; dir < 2; ++dir) {
                // Reads come from a copy, since pixels already written in this direction would
                // otherwise feed into their neighbours.
                const QImage src = in.copy();
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const auto at = [&](int dx, int dy) {
                            // Clamping repeats the edge pixel: at x = 0 with values 100 and then
                            // 0, the result is (100 + 200 + 0 + 2) / 4 = 75.
                            return src.pixel(std::clamp(x + dx, 0, w - 1), std::clamp(y + dy, 0, h - 1));
                        };
                        const QRgb a = dir ? at(0, -1) : at(-1, 0), b = at(0, 0), c = dir ? at(0, 1) : at(1, 0);
                        const auto mix = [&](int shift) {
                            return ((int(a >> shift & 0xFF) + 2 * int(b >> shift & 0xFF) + int(c >> shift & 0xFF) + 2)
                                       >> 2)
                                << shift;
                        };
                        in.setPixel(x, y, QRgb(mix(0) | mix(8) | mix(16) | mix(24)));
                    }
            }
        return in;
    };
    for (int passes : { 1, 2 }) {
        QImage got = img.copy();
        fast_stroke::binomialBlur(got, passes);
        EXPECT_EQ(got, reference(img, passes)) << passes;
    }
    QImage thin(2, 5, QImage::Format_ARGB32_Premultiplied);
    thin.fill(0xFF112233);
    // A flat picture would come through a blur unchanged, so one pixel has to differ for the check
    // to mean anything.
    thin.setPixel(0, 2, 0xFFFFFFFF);
    const QImage before = thin.copy();
    fast_stroke::binomialBlur(thin, 1);
    EXPECT_EQ(thin, before) << "too small to blur: left alone";
}

TEST(ColumnEnvelope, KeepsEachColumnsExtremesInTheirOrderAtItsCentre)
{
    std::vector<QPointF> out;
    // Column 0 falls then rises (the highest y comes first), column 1 has one point, column 2 two equal.
    const std::vector<QPointF> pts { { 0.1, 5 }, { 0.4, 9 }, { 0.6, 2 }, { 0.9, 4 }, { 1.5, 7 }, { 2.0, 3 },
        { 2.7, 3 } };
    fast_stroke::columnEnvelope(pts, 1, out);
    // Column 0 holds y values 5, 9, 2, 4 and keeps 9, then 2. The point at x = 2.0 belongs to
    // column 2, and a lone point is given twice so that each column yields a pair.
    EXPECT_EQ(out, (std::vector<QPointF> { { 0.5, 9 }, { 0.5, 2 }, { 1.5, 7 }, { 1.5, 7 }, { 2.5, 3 }, { 2.5, 3 } }));
    // At a third of the size all of them share column 0.
    fast_stroke::columnEnvelope(pts, 1.0 / 3, out);
    // The largest x, 2.7, becomes 0.9, still column 0. The y values shrink too: 9 to 3 and 2 to
    // 2/3.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], QPointF(0.5, 3));
    EXPECT_NEAR(out[1].y(), 2.0 / 3, 1e-12);
    // The vector still holds the last result, so this shows that empty input clears it.
    fast_stroke::columnEnvelope({}, 1, out);
    EXPECT_TRUE(out.empty());
}
