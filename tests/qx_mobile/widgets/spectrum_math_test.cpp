/*
 * Pins down the numbers behind the spectrum chart without painting: picometre wavelengths become a
 * window, ticks, labels, a plot rectangle and at last points and column rectangles. framePath
 * thins a long frame to a low and a high point per pixel column, shrinkColumnPath rescales such a
 * path, and columnSpans turns one into rectangles. The output vectors belong to the caller and are
 * reused between calls, so the tests also show that old contents are replaced.
 */
#include "qx_mobile/widgets/spectrum_math.h"

#include <gtest/gtest.h>
#include <map>
#include <random>

using namespace qx;
using namespace qx::spectrum_chart;

namespace {

// Both vectors are taken by value and moved in, so braced lists work; their lengths may differ.
SpectrumFramePtr frame(int channel, std::vector<double> wl, std::vector<double> in, qint64 at = 0)
{
    return std::make_shared<const SpectrumFrame>(channel, at, std::move(wl), std::move(in), std::nullopt);
}

} // namespace

TEST(WlViewport, PanZoomAndClampKeepTheWindowInsideTheBand)
{
    struct Case {
        const char* what;
        WlViewport start;
        std::function<void(WlViewport&)> op;
        WlViewport want;
    };
    // This window is 40000 pm wide about 1545000. Zooming by 2 there leaves 20000, 10000 on each
    // side; zooming by 1000 asks for 40 pm and is held at 500.
    const WlViewport home { 1525000, 1565000 };
    // At a bound the window shifts and keeps its span: a pan of -200000 from 1525000 would reach
    // 1325000, so it stops at 1400000 to 1440000. A span above 300000, the width of the band,
    // shrinks to that and then fills the band.
    const Case cases[] = {
        { "pan within the band", home, [](WlViewport& v) { v.pan(1000); }, { 1526000, 1566000 } },
        { "pan below stops at the low bound", home, [](WlViewport& v) { v.pan(-200000); }, { 1400000, 1440000 } },
        { "pan above stops at the high bound", home, [](WlViewport& v) { v.pan(200000); }, { 1660000, 1700000 } },
        { "zoom in about the middle", home, [](WlViewport& v) { v.zoom(2, 1545000); }, { 1535000, 1555000 } },
        { "zoom in about the left edge keeps it", home, [](WlViewport& v) { v.zoom(2, 1525000); },
            { 1525000, 1545000 } },
        { "zoom in stops at 500 pm", home, [](WlViewport& v) { v.zoom(1000, 1545000); }, { 1544750, 1545250 } },
        { "zoom out stops at 300000 pm, clamped", home, [](WlViewport& v) { v.zoom(0.001, 1545000); },
            { 1400000, 1700000 } },
        { "a factor of zero changes nothing", home, [](WlViewport& v) { v.zoom(0, 1545000); }, home },
        { "clamp lifts a low window, span kept", { 1300000, 1400000 }, [](WlViewport& v) { v.clamp(); },
            { 1400000, 1500000 } },
        { "clamp of a window at the largest span", { 1600000, 1900000 }, [](WlViewport& v) { v.clamp(); },
            { 1400000, 1700000 } },
        // Wider than the band could hold: narrowed about its middle first.
        { "clamp narrows a wide device window", { 1000000, 2000000 }, [](WlViewport& v) { v.clamp(); },
            { 1400000, 1700000 } },
        { "clamp narrows a wide window about its middle", { 1450000, 1850000 }, [](WlViewport& v) { v.clamp(); },
            { 1400000, 1700000 } },
        { "pan of a wide frozen window", { 1500000, 1900000 }, [](WlViewport& v) { v.pan(-10000); },
            { 1400000, 1700000 } },
    };
    for (const Case& c : cases) {
        // The operation changes the viewport in place, so it gets a copy.
        WlViewport v = c.start;
        c.op(v);
        EXPECT_DOUBLE_EQ(v.min, c.want.min) << c.what;
        EXPECT_DOUBLE_EQ(v.max, c.want.max) << c.what;
    }
    WlViewport a { 1, 2 }, b { 1, 2 };
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // Swapped bounds must hash differently, which a symmetric mix of min and max would not manage.
    EXPECT_NE(qHash(a), qHash(WlViewport { 2, 1 }));
}

TEST(SpectrumMath, TickStepsAndTicks)
{
    struct Case {
        double min, max, step;
        std::vector<double> ticks;
    };
    // The step is a sixth of the span, taken as n times a power of ten, with n brought to 1, 2, 5
    // or 10. For 40000 that is 6667, n = 6.67 goes down to 5 and the step is 5000; for 500 it is
    // 83.3, n = 8.33 goes up to 10 and the step is 100. An empty or reversed range gives step 0
    // and no ticks.
    const Case cases[] = {
        { 1525000, 1565000, 5000, { 1525000, 1530000, 1535000, 1540000, 1545000, 1550000, 1555000, 1560000, 1565000 } },
        { 1544750, 1545250, 100, { 1544800, 1544900, 1545000, 1545100, 1545200 } },
        { 0, 6, 1, { 0, 1, 2, 3, 4, 5, 6 } }, // n = 1 → 1
        { 0, 10, 2, { 0, 2, 4, 6, 8, 10 } }, // n = 1.67 → 2
        { 0, 24, 5, { 0, 5, 10, 15, 20 } }, // n = 4 → 5
        { 0, 50, 10, { 0, 10, 20, 30, 40, 50 } }, // n = 8.3 → 10
        { 1400000, 1700000, 50000, { 1400000, 1450000, 1500000, 1550000, 1600000, 1650000, 1700000 } },
        { 5, 5, 0, {} },
        { 6, 5, 0, {} },
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(niceStep(c.min, c.max), c.step) << c.min << ".." << c.max;
        const auto ticks = niceTicks(c.min, c.max);
        // Stops the test on a mismatch, because the loop indexes both vectors.
        ASSERT_EQ(ticks.size(), c.ticks.size()) << c.min << ".." << c.max;
        for (std::size_t i = 0; i < ticks.size(); ++i)
            EXPECT_NEAR(ticks[i], c.ticks[i], 1e-6);
    }
}

TEST(SpectrumMath, AutomaticWindowLooksAtFirstAndLastWavelengthsOnly)
{
    const auto def = kDefaultWindow;
    EXPECT_EQ(viewportCovering({}), def);
    // One point: lo equals hi.
    const SpectrumFrames single { frame(1, { 1550000 }, { 1 }) };
    EXPECT_EQ(viewportCovering(single), def);
    // An empty frame is skipped; a descending axis counts the same; the middle point is not looked at.
    const SpectrumFrames frames { frame(1, {}, {}), frame(2, { 1540000, 1200000, 1530000 }, { 1, 2, 3 }),
        frame(3, { 1560000, 1555000, 1550000 }, { 1, 2, 3 }) };
    // The outermost ends are 1530000 and 1560000, and 2% of their 30000 span gives the margin of
    // 600. Counting the middle value 1200000 would pull the low end far down.
    const WlViewport v = viewportCovering(frames);
    EXPECT_DOUBLE_EQ(v.min, 1530000 - 600);
    EXPECT_DOUBLE_EQ(v.max, 1560000 + 600);
    // The automatic window is not clamped to the band.
    const SpectrumFrames wide { frame(1, { 1000000, 2000000 }, { 1, 1 }) };
    EXPECT_DOUBLE_EQ(viewportCovering(wide).min, 980000);
    EXPECT_DOUBLE_EQ(viewportCovering(wide).max, 2020000);
}

TEST(SpectrumMath, IntensityScaleAndLabels)
{
    // Without an intensity above zero the scale falls back to 1, so it can still serve as a
    // divisor.
    EXPECT_DOUBLE_EQ(computeYMax({}), 1);
    const SpectrumFrames flat { frame(1, { 1, 2 }, { 0, -5 }) };
    EXPECT_DOUBLE_EQ(computeYMax(flat), 1);
    // Points outside any window count too.
    const SpectrumFrames two { frame(1, { 1, 2 }, { 3, 50 }), frame(2, { 1, 2, 3 }, { 100, 7 }) };
    // The largest value, 100, plus 8% headroom.
    EXPECT_DOUBLE_EQ(computeYMax(two), 108);

    // The decimals are chosen before rounding: 9.999 is below 10, so it gets two and reads 10.00,
    // while 10 gets one. From 10000 on the label counts thousands: 65535 * 1.08 = 70777.8 reads
    // 71k.
    const std::pair<double, const char*> labels[]
        = { { 1, "1.00" }, { 0.75, "0.75" }, { 0, "0.00" }, { 9.999, "10.00" }, { 10, "10.0" }, { 99.94, "99.9" },
              { 100, "100" }, { 9999.4, "9999" }, { 10000, "10k" }, { 10800, "11k" }, { 65535 * 1.08, "71k" } };
    for (const auto& [v, text] : labels)
        EXPECT_EQ(intensityLabel(v), QString::fromLatin1(text)) << v;
    EXPECT_EQ(tickLabel(1525000), QStringLiteral("1525.0"));
    EXPECT_EQ(tickLabel(1544750), QStringLiteral("1544.8")); // an exact tie, away from zero
}

TEST(SpectrumMath, PlotRectAndPositions)
{
    // The margins here are 36 left, 6 top, 6 right and 22 bottom: 640 - 42 = 598 and 300 - 28 =
    // 272. A width of 40 or a height of 28 leaves no room.
    EXPECT_EQ(plotRect(640, 300, 10), QRectF(36, 6, 598, 272));
    EXPECT_TRUE(plotRect(0, 300, 10).isEmpty());
    EXPECT_TRUE(plotRect(40, 300, 10).isEmpty());
    EXPECT_TRUE(plotRect(640, 28, 10).isEmpty());
    const WlViewport v { 1500000, 1600000 };
    // 50 of 200 pixels is a quarter of the 100000 pm span. A width of 0 cannot be divided by and
    // yields the middle of the window.
    EXPECT_DOUBLE_EQ(pmAt(v, 200, 50), 1525000);
    EXPECT_DOUBLE_EQ(pmAt(v, 0, 50), 1550000);
}

TEST(SpectrumMath, ShortSpectraArePolylinesThroughTheVisiblePoints)
{
    const QRectF plot(0, 0, 100, 100);
    const WlViewport v { 1000, 2000 };
    // The last wavelength has no intensity; 500 and 2500 lie outside and are skipped, not clipped.
    const SpectrumFrame f(1, 0, { 500, 1000, 1500, 2000, 2500, 1800 }, { 9, 0, 5, 10, 9 }, std::nullopt);
    std::vector<QPointF> out;
    framePath(f, v, plot, 10, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], QPointF(0, 100));
    EXPECT_EQ(out[1], QPointF(50, 50));
    EXPECT_EQ(out[2], QPointF(100, 0));
    // Values above the scale stay on the top edge, negative ones on the bottom.
    const SpectrumFrame g(1, 0, { 1000, 2000 }, { 50, -3 }, std::nullopt);
    framePath(g, v, plot, 10, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].y(), 0);
    EXPECT_EQ(out[1].y(), 100);
}

// Checks the reduced path against a separate pass over the samples. 10001 points fall on 100
// pixels, about 100 to a column. The point at v.max lands alone in column 110 and serves as both
// its lowest and its highest.
TEST(SpectrumMath, LongSpectraKeepEveryColumnsLowestAndHighestPoint)
{
    const QRectF plot(10, 0, 100, 200);
    const WlViewport v { 1500000, 1510000 };
    const double yMax = 2000;
    std::vector<double> wl, in;
    for (int i = 0; i < 12000; ++i) {
        wl.push_back(1499000 + i); // the first thousand lie left of the window
        // The multiplier shares no factor with 1000, so 1000 samples in a row run through 0 to 999
        // in scattered order.
        in.push_back(double((i * 7919) % 1000));
    }
    in[6543] = 1990; // a narrow peak
    in[7777] = -50; // and a dip below zero
    const SpectrumFrame f(1, 0, wl, in, std::nullopt);
    std::vector<QPointF> out;
    framePath(f, v, plot, yMax, out);

    // The columns worked out point by point.
    std::map<int, std::pair<double, double>> cols;
    for (std::size_t i = 0; i < wl.size(); ++i) {
        if (wl[i] < v.min || wl[i] > v.max)
            continue;
        // The pixel column that holds the point.
        const int c = int(std::floor(plot.left() + (wl[i] - v.min) / v.span() * plot.width()));
        auto [it, fresh] = cols.try_emplace(c, in[i], in[i]);
        if (!fresh) {
            it->second.first = std::min(it->second.first, in[i]);
            it->second.second = std::max(it->second.second, in[i]);
        }
    }
    // 1990 of 2000 gives 200 - 199 = 1; -50 is clamped to the bottom edge at 200.
    const auto y = [&](double val) { return plot.bottom() - std::clamp(val / yMax, 0.0, 1.0) * plot.height(); };
    ASSERT_EQ(out.size(), 2 * cols.size());
    std::size_t k = 0;
    // The map iterates by ascending column, which is the left-to-right order the path must have.
    for (const auto& [c, lohi] : cols) {
        EXPECT_EQ(out[k].x(), c + 0.5) << "at the column's centre";
        EXPECT_EQ(out[k + 1].x(), c + 0.5);
        EXPECT_DOUBLE_EQ(out[k].y(), y(lohi.first));
        EXPECT_DOUBLE_EQ(out[k + 1].y(), y(lohi.second));
        k += 2;
    }
    // The peak and the dip survive the reduction.
    EXPECT_NE(std::find_if(out.begin(), out.end(), [&](const QPointF& p) { return p.y() == y(1990); }), out.end());
    EXPECT_NE(
        std::find_if(out.begin(), out.end(), [&](const QPointF& p) { return p.y() == plot.bottom(); }), out.end());
}

TEST(SpectrumMath, AShrunkColumnPathIsThePathOfTheSmallerPlot)
{
    // Uneven wavelengths and noisy values, in plots whose edges fall anywhere in a column.
    std::mt19937 rng(11);
    // The fixed seed repeats the same samples on every run. Values from -100 to 2100 against a
    // scale of 2000 reach both clamps.
    std::uniform_real_distribution<double> step(0.2, 1.8), value(-100, 2100);
    std::vector<double> wl, in;
    for (double pm = 1499800; pm < 1510300; pm += step(rng)) {
        wl.push_back(pm);
        in.push_back(value(rng));
    }
    const SpectrumFrame f(1, 0, wl, in, std::nullopt);
    const WlViewport v { 1500000, 1510000 };
    // Dividing these left edges can start a small column inside a full one. -7 / 2 = -3.5 belongs
    // to column -4, so columns must be floored, not truncated toward zero.
    for (const QRectF plot : { QRectF(40, 6, 1234, 696), QRectF(10.4, 3.3, 701.7, 200.9), QRectF(-7, 0, 95, 50) }) {
        for (int factor : { 2, 3, 5 }) {
            const QRectF small(
                plot.left() / factor, plot.top() / factor, plot.width() / factor, plot.height() / factor);
            std::vector<QPointF> full, want, got;
            ASSERT_TRUE(framePath(f, v, plot, 2000, full));
            ASSERT_TRUE(framePath(f, v, small, 2000, want));
            shrinkColumnPath(full, plot, small, factor, got);
            ASSERT_EQ(got.size(), want.size()) << plot.left() << " " << factor;
            for (std::size_t k = 0; k < want.size(); ++k) {
                // Column centres must agree exactly; heights may differ by rounding, as the two
                // are computed by different routes.
                EXPECT_EQ(got[k].x(), want[k].x()) << k;
                EXPECT_NEAR(got[k].y(), want[k].y(), 1e-9) << k;
            }
        }
    }
    std::vector<QPointF> out { QPointF(1, 1) };
    shrinkColumnPath({}, QRectF(0, 0, 30, 30), QRectF(0, 0, 10, 10), 3, out);
    EXPECT_TRUE(out.empty());
}

TEST(SpectrumMath, ColumnSpansCoverEachColumnAndTheJoinsBetweenThem)
{
    // Columns 10, 11, 12: lowest then highest point of each (larger y is lower).
    const std::vector<QPointF> path { { 10, 50 }, { 10, 40 }, { 11, 80 }, { 11, 70 }, { 12, 20 }, { 12, 10.5 } };
    std::vector<QRect> spans;
    // QRect counts whole rows with both ends included: rows 40 to 60 make a height of 21. The top
    // at 10.5 is floored to 10.
    columnSpans(path, 1, spans);
    ASSERT_EQ(spans.size(), 3u);
    // The gaps 50 … 70 and 20 … 70 between the ranges are split at 60 and 45, each column taking its half.
    EXPECT_EQ(spans[0], QRect(10, 40, 1, 21)) << "down to the middle of the gap to the right";
    EXPECT_EQ(spans[1], QRect(11, 45, 1, 36)) << "from the middle of one gap to the middle of the next";
    EXPECT_EQ(spans[2], QRect(12, 10, 1, 36)) << "down to the middle of the gap to the left";
    columnSpans(path, 2, spans);
    EXPECT_EQ(spans[0], QRect(10, 40, 2, 21));
    // A width of 3 is centred and starts one pixel to the left; with 2 the extra pixel goes to the
    // right.
    columnSpans(path, 3, spans);
    EXPECT_EQ(spans[0], QRect(9, 40, 3, 21));
    // A peak: both flanks alike, whichever way the path runs within a column.
    columnSpans({ { 10.5, 90 }, { 10.5, 80 }, { 11.5, 60 }, { 11.5, 0 }, { 12.5, 90 }, { 12.5, 80 } }, 1, spans);
    ASSERT_EQ(spans.size(), 3u);
    // The gap from 60 to 80 is split at 70, and row 70 belongs to both neighbours, so no hole
    // shows between them.
    EXPECT_EQ(spans[0], QRect(10, 70, 1, 21));
    EXPECT_EQ(spans[1], QRect(11, 0, 1, 71));
    EXPECT_EQ(spans[2], QRect(12, 70, 1, 21));
    // Overlapping ranges need nothing between them.
    columnSpans({ { 10.5, 50 }, { 10.5, 40 }, { 11.5, 45 }, { 11.5, 30 } }, 1, spans);
    EXPECT_EQ(spans[0], QRect(10, 40, 1, 11));
    EXPECT_EQ(spans[1], QRect(11, 30, 1, 16));
    columnSpans({ { 5.5, 30 }, { 5.5, 20 } }, 1, spans);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0], QRect(5, 20, 1, 11)) << "a lone column is its own span";
    columnSpans({}, 2, spans);
    EXPECT_TRUE(spans.empty());
}
