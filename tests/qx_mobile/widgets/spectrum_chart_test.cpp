/*
 * Checks the spectrum chart at two levels. The SpectrumPainter tests build a painter from fixed
 * input, draw it into an image and compare pixels, and some pass a Scratch whose curve layer is
 * reused between draws. The Chart tests push frames into a store and let the widget pick them up,
 * then steer its window with mouse, wheel and device answers. Time comes from kNow or the
 * fixture's clock, so the age of a frame is exact and no test waits for one to grow stale.
 */
#include "qx_mobile/widgets/spectrum_chart.h"

#include "qx_mobile/services/spectrum/spectrum_store.h"
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/theme/qx_theme.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

using namespace qx;

namespace {

// Times count microseconds, so one second is a million.
constexpr qint64 kSec = 1000000;
constexpr qint64 kNow = 1700000000LL * kSec;

// A sine between 200 and 1800, shifted by the channel so that curves differ. Dividing by n - 1
// puts the last point exactly on to, which needs n of at least 2.
SpectrumFrame spectrum(int channel, qint64 at, double from = 1530000, double to = 1560000, int n = 300)
{
    std::vector<double> wl, in;
    for (int i = 0; i < n; ++i) {
        wl.push_back(from + (to - from) * i / (n - 1));
        in.push_back(1000 + 800 * std::sin(i / 9.0 + channel));
    }
    return SpectrumFrame(channel, at, std::move(wl), std::move(in), std::nullopt);
}

// Pixels that differ from the fill colour.
int inked(const QImage& img, QRgb fill)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixel(x, y) != fill ? 1 : 0;
    return n;
}

// Draws without a caller's scratch, so the picture owes nothing to earlier draws and can serve as
// the reference for reuse.
QImage paint(const SpectrumPainter& painter, QSize size = { 400, 240 })
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    painter.paint(p, size);
    return img;
}

SpectrumPainter painterOf(SpectrumFrames frames, WlViewport v, const QString& style = QStringLiteral("basic"))
{
    return SpectrumPainter(
        { std::make_shared<const SpectrumFrames>(std::move(frames)), v, &QxColors::light(), 10, style, kNow });
}

// The chart reads the time from now through its clock, so a test ages the frames by moving that
// field forward.
struct Chart : ::testing::Test {
    QWidget root;
    SpectrumStore store;
    qint64 now = kNow;
    std::shared_ptr<std::vector<int>> channels = std::make_shared<std::vector<int>>(std::vector<int> { 1, 2 });
    SpectrumChart* chart = nullptr;

    // A loader has to be given here because the chart asks for the device window while it is being
    // built. The short refresh keeps the waits brief.
    void make(SpectrumChart::WlConfigLoader loader = {}, int refreshMs = 20)
    {
        QxTheme::light().apply(&root);
        SpectrumChart::Args a;
        a.store = &store;
        a.channels = channels;
        a.refreshMs = refreshMs;
        a.loadWlConfig = std::move(loader);
        a.clock = [this] { return now; };
        chart = new SpectrumChart(std::move(a), &root);
        chart->resize(600, 300);
        root.resize(600, 300);
        root.show();
    }
    // The window really handed to the painter, whether it came from the data, a gesture or the
    // device.
    WlViewport shown() const { return chart->painter().input().viewport; }
};

} // namespace

TEST(SpectrumPainter, DrawsNothingWithoutRoomOrWithAnEmptyWindow)
{
    const SpectrumFrames one { std::make_shared<const SpectrumFrame>(spectrum(1, kNow)) };
    const QRgb white = qRgb(255, 255, 255);
    // A device window whose maximum is not above its minimum: not even the grid.
    EXPECT_EQ(inked(paint(painterOf(one, { 1550000, 1550000 })), white), 0);
    EXPECT_EQ(inked(paint(painterOf(one, { 1560000, 1550000 })), white), 0);
    // At 30 pixels wide, the margins for the labels leave no room for a plot.
    EXPECT_EQ(inked(paint(painterOf(one, { 1530000, 1560000 }), { 30, 240 }), white), 0);
    // No frame: grid and labels over the default window.
    const int grid = inked(paint(painterOf({}, spectrum_chart::kDefaultWindow)), white);
    EXPECT_GT(grid, 0);
    // A curve adds ink; the scope look fills the plot.
    EXPECT_GT(inked(paint(painterOf(one, { 1530000, 1560000 })), white), grid);
    const QImage scope = paint(painterOf(one, { 1530000, 1560000 }, QStringLiteral("scope")));
    const QRgb corner = scope.pixel(40, 10); // inside the plot, away from curves and glow
    EXPECT_LE(qRed(corner), 12);
    EXPECT_LE(qGreen(corner), 20);
    EXPECT_LE(qBlue(corner), 14);
}

TEST(SpectrumPainter, StaleNoteOnlyWhenEveryFrameIsOlderThanTenSeconds)
{
    const auto at = [](qint64 age) { return std::make_shared<const SpectrumFrame>(spectrum(1, kNow - age)); };
    const WlViewport v { 1530000, 1560000 };
    // No frames at all do not count as stale, though a plain test over an empty list would say
    // they do.
    EXPECT_FALSE(painterOf({}, v).allStale());
    // Age is cut to whole seconds before the comparison: 10.999999 s counts as 10, which is not
    // above the limit.
    EXPECT_FALSE(painterOf({ at(10 * kSec + 999999) }, v).allStale()); // 10 whole seconds
    EXPECT_TRUE(painterOf({ at(11 * kSec) }, v).allStale());
    EXPECT_TRUE(painterOf({ at(11 * kSec), at(60 * kSec) }, v).allStale());
    EXPECT_FALSE(painterOf({ at(11 * kSec), at(0) }, v).allStale());
    // Faded curves draw lighter than fresh ones (looked at below the note).
    const QImage fresh = paint(painterOf({ at(0) }, v));
    const QImage old = paint(painterOf({ at(20 * kSec) }, v));
    // Adds up darkness instead of counting pixels, because a faded curve covers as many pixels as
    // a fresh one. The top 40 rows are skipped for the note and the other edges for the labels.
    const auto ink = [](const QImage& img) {
        qint64 sum = 0;
        for (int y = 40; y < img.height() - 30; ++y)
            for (int x = 40; x < img.width() - 10; ++x)
                sum += 255 - qGray(img.pixel(x, y));
        return sum;
    };
    const qint64 grid = ink(paint(painterOf({}, v)));
    // The grid's share is taken off both sides first, or it would hide how much the curve has
    // faded.
    EXPECT_LT(ink(old) - grid, (ink(fresh) - grid) * 7 / 10);
}

TEST(SpectrumPainter, RepaintsWhenAnythingDrawnDiffers)
{
    const auto frames = std::make_shared<const SpectrumFrames>();
    const WlViewport v { 1, 2 };
    const SpectrumPainter a({ frames, v, &QxColors::light(), 10, QStringLiteral("basic"), kNow });
    // A later clock alone is no reason to repaint while it changes nothing drawn.
    EXPECT_FALSE(
        SpectrumPainter({ frames, v, &QxColors::light(), 10, QStringLiteral("basic"), kNow + 1 }).shouldRepaint(a));
    // This list is just as empty, but it is another object: frames are compared by pointer, not by
    // content.
    EXPECT_TRUE(SpectrumPainter(
        { std::make_shared<const SpectrumFrames>(), v, &QxColors::light(), 10, QStringLiteral("basic"), kNow })
                    .shouldRepaint(a));
    EXPECT_TRUE(
        SpectrumPainter({ frames, { 1, 3 }, &QxColors::light(), 10, QStringLiteral("basic"), kNow }).shouldRepaint(a));
    EXPECT_TRUE(SpectrumPainter({ frames, v, &QxColors::night(), 10, QStringLiteral("basic"), kNow }).shouldRepaint(a));
    EXPECT_TRUE(SpectrumPainter({ frames, v, &QxColors::light(), 12, QStringLiteral("basic"), kNow }).shouldRepaint(a));
    EXPECT_TRUE(SpectrumPainter({ frames, v, &QxColors::light(), 10, QStringLiteral("scope"), kNow }).shouldRepaint(a));
}

TEST(SpectrumPainter, CurvesAreDrawnAgainOnlyWhenWhatTheyShowChanged)
{
    // Long spectra, reduced per pixel column.
    const auto frames = std::make_shared<const SpectrumFrames>(
        SpectrumFrames { std::make_shared<const SpectrumFrame>(spectrum(1, kNow, 1530000, 1560000, 3000)),
            std::make_shared<const SpectrumFrame>(spectrum(2, kNow - 5 * kSec, 1530000, 1560000, 3000)) });
    const WlViewport v { 1528000, 1562000 };
    SpectrumPainter::Scratch scratch;
    // Draws through the shared scratch, whose curveDraws tells whether the curves were really
    // drawn or just reused.
    const auto draw = [&](const SpectrumPainter& painter, QSize size = { 400, 240 }) {
        QImage img(size, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        QPainter p(&img);
        painter.paint(p, size, scratch);
        return img;
    };
    const auto make = [&](std::shared_ptr<const SpectrumFrames> f, WlViewport w, qint64 now,
                          QString style = QStringLiteral("basic")) {
        return SpectrumPainter({ std::move(f), w, &QxColors::light(), 10, std::move(style), now });
    };
    const QImage first = draw(make(frames, v, kNow));
    EXPECT_EQ(scratch.curveDraws, 1);
    // A second later the frames are 1 s and 6 s old, both still fresh, so the kept curves serve
    // again.
    EXPECT_EQ(draw(make(frames, v, kNow + kSec)), first) << "reused while nothing drawn changed";
    EXPECT_EQ(scratch.curveDraws, 1);
    EXPECT_EQ(first, paint(make(frames, v, kNow))) << "the same as drawn without reuse";

    struct Change {
        const char* what;
        SpectrumPainter painter;
        QSize size;
    };
    // Each entry differs from the one before it, as they run in turn through the same scratch. In
    // the first, the second channel's frame goes from 5 s to 12 s old and fades, while the other
    // is only 7 s old. The last copies the list, so its frames are the same but the list is new.
    const Change changes[] = {
        { "a frame turned stale", make(frames, v, kNow + 7 * kSec), { 400, 240 } },
        { "another window", make(frames, { 1529000, 1562000 }, kNow), { 400, 240 } },
        { "another size", make(frames, v, kNow), { 420, 240 } },
        { "another look", make(frames, v, kNow, QStringLiteral("scope")), { 400, 240 } },
        { "its glow elsewhere", make(frames, { 1531000, 1550000 }, kNow, QStringLiteral("scope")), { 400, 240 } },
        { "new frames", make(std::make_shared<const SpectrumFrames>(*frames), v, kNow), { 400, 240 } },
    };
    int draws = 1;
    for (const auto& c : changes) {
        const QImage img = draw(c.painter, c.size);
        EXPECT_EQ(scratch.curveDraws, ++draws) << c.what;
        // A redraw into the used scratch must leave no trace of the previous size, window or look.
        EXPECT_EQ(img, paint(c.painter, c.size)) << c.what;
    }
    EXPECT_EQ(draw(make(frames, v, kNow)), first);
}

TEST(SpectrumPainter, DenserScreensGetTheSameCurvesInSmallerPixels)
{
    const auto frames = std::make_shared<const SpectrumFrames>(
        SpectrumFrames { std::make_shared<const SpectrumFrame>(spectrum(1, kNow, 1530000, 1560000, 3000)) });
    const SpectrumPainter painter(
        { frames, { 1528000, 1562000 }, &QxColors::light(), 10, QStringLiteral("basic"), kNow });
    const QSize size(400, 240);
    const QImage plain = paint(painter, size);
    QImage dense(size * 2, QImage::Format_ARGB32_Premultiplied);
    // With a ratio of 2 the painter still works in 400 by 240 units, each covering two by two real
    // pixels.
    dense.setDevicePixelRatio(2);
    dense.fill(Qt::white);
    {
        QPainter p(&dense);
        painter.paint(p, size);
    }
    const QRgb curve = QxColors::light().seriesColor(1).rgba();
    // Two pixels in from the plot's edges, to keep clear of its border.
    const QRect plot = spectrum_chart::plotRect(size.width(), size.height(), 10).toRect().adjusted(2, 2, -2, -2);
    int inked = 0;
    for (int y = plot.top(); y <= plot.bottom(); ++y)
        for (int x = plot.left(); x <= plot.right(); ++x) {
            // An exact colour match also demands that curves have hard edges, as a smoothed edge
            // would mix in other colours.
            const bool on = plain.pixel(x, y) == curve;
            inked += on ? 1 : 0;
            // k runs over the four real pixels of one unit: k % 2 gives the column and k / 2 the
            // row.
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(dense.pixel(2 * x + k % 2, 2 * y + k / 2) == curve, on) << x << "," << y;
        }
    // Makes sure that the comparison above met a real curve and not an empty plot.
    EXPECT_GT(inked, 300);
}

TEST(SpectrumPainter, TheGlowIsCentredOnTheCurveAtEveryPointCount)
{
    // Narrow tents (3 px each side) over a flat floor, each at another place within a pixel and within the
    // glow's coarser pixels, sampled at every density: drawn as a polyline, with the glow per column, and
    // with both per column, on plain and denser screens.
    const WlViewport v { 1530000, 1560000 };
    // If the 150 units of a tent's side are 3 px, neighbours 3419.3 units apart are about 68 px
    // apart. The 20 px searched on either side of a peak therefore never reach the next tent.
    std::vector<double> peaks;
    for (int k = 0; k < 8; ++k)
        peaks.push_back(1531700 + k * 3419.3);
    const auto tents = [&](int n) {
        std::vector<double> wl, in;
        for (int i = 0; i < n; ++i) {
            // With 200 points the step is about 150.75 units, so a tent gets one or two samples
            // and its drawn tip may sit off the true peak.
            wl.push_back(v.min + v.span() * i / (n - 1));
            double value = 0;
            for (double at : peaks)
                value = std::max(value, 1000 * (1 - std::abs(wl.back() - at) / 150));
            in.push_back(value);
        }
        return std::make_shared<const SpectrumFrames>(SpectrumFrames {
            std::make_shared<const SpectrumFrame>(1, kNow, std::move(wl), std::move(in), std::nullopt) });
    };
    const QSize size(640, 300);
    const QRectF plot = spectrum_chart::plotRect(size.width(), size.height(), 10);
    struct Case {
        int points;
        int dpr;
    };
    for (const Case c : { Case { 200, 1 }, Case { 800, 1 }, Case { 2000, 1 }, Case { 20000, 1 }, Case { 200000, 1 },
             Case { 2000, 2 }, Case { 20000, 2 } }) {
        QImage img(size * c.dpr, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(c.dpr);
        img.fill(Qt::black);
        // A new scratch for each case, so the layer read below belongs to this draw.
        SpectrumPainter::Scratch scratch;
        {
            QPainter p(&img);
            SpectrumPainter({ tents(c.points), v, &QxColors::light(), 10, QStringLiteral("scope"), kNow })
                .paint(p, size, scratch);
        }
        // The layer of the curves with their glow laid down under them, before it goes on the plot: the
        // curve opaque, the glow at 0.28 at most.
        const QImage& layer = scratch.curves.image();
        double offsets = 0, worst = 0;
        for (double at : peaks) {
            // Where the peak should fall, in logical pixels. The layer is in real pixels, so
            // bounds are multiplied by the ratio and pixel centres divided by it.
            const double peakX = plot.left() + (at - v.min) / v.span() * plot.width();
            double curveSum = 0, curveWeight = 0, glowSum = 0, glowWeight = 0;
            // The middle of the height, from 30 to 70 percent. The flat floor would add curve and
            // glow on both sides that belong to no tent.
            const int top = int((plot.top() + 0.3 * plot.height()) * c.dpr);
            const int bottom = int((plot.top() + 0.7 * plot.height()) * c.dpr);
            for (int y = top; y <= bottom; ++y)
                for (int x = int((peakX - 20) * c.dpr); x <= int((peakX + 20) * c.dpr); ++x) {
                    const int a = qAlpha(layer.pixel(x, y));
                    const double centre = (x + 0.5) / c.dpr;
                    // Glow at 0.28 has an alpha of about 71 at most, so 200 separates it clearly
                    // from the opaque curve.
                    if (a > 200) {
                        curveSum += centre;
                        curveWeight += 1;
                    } else {
                        // Weighted by alpha, so transparent pixels add nothing and the brightest
                        // part of the glow counts most.
                        glowSum += centre * a;
                        glowWeight += a;
                    }
                }
            ASSERT_GT(curveWeight, 0) << c.points;
            ASSERT_GT(glowWeight, 0) << c.points;
            const double curve = curveSum / curveWeight, glow = glowSum / glowWeight;
            EXPECT_NEAR(curve, peakX, 1.0) << c.points << " points at dpr " << c.dpr;
            // The sign is kept here so that shifts to the left and right cancel in the mean. A
            // steady shift one way remains and fails the check.
            offsets += glow - curve;
            worst = std::max(worst, std::abs(glow - curve));
        }
        const double mean = offsets / double(peaks.size());
        RecordProperty("offset_" + std::to_string(c.points) + "_dpr" + std::to_string(c.dpr),
            std::to_string(mean) + " worst " + std::to_string(worst));
        // The glow's pixels are three times as coarse: one tent may sit up to half of one off either way,
        // but not all of them the same way.
        EXPECT_LT(std::abs(mean), 0.25) << c.points << " points at dpr " << c.dpr;
        // Half of a glow pixel that is three pixels wide.
        EXPECT_LT(worst, 1.5) << c.points << " points at dpr " << c.dpr;
    }
}

TEST_F(Chart, FollowsTheStoreOnItsPeriodicCheckInChannelOrder)
{
    make();
    EXPECT_EQ(shown(), spectrum_chart::kDefaultWindow);
    // Channel 2 is pushed first, so the order checked below must come from the chosen channels and
    // not from arrival.
    store.push(spectrum(2, now, 1540000, 1550000));
    store.push(spectrum(1, now, 1530000, 1545000));
    store.push(spectrum(7, now, 1000000, 2000000)); // not chosen
    ASSERT_TRUE(QTest::qWaitFor([&] { return chart->painter().input().frames->size() == 2; }, 2000));
    const auto& frames = *chart->painter().input().frames;
    EXPECT_EQ(frames[0]->channel, 1);
    EXPECT_EQ(frames[1]->channel, 2);
    // The frames together span 20000, and 2 percent of that, 400, is added at each end. Channel 7
    // would have widened the window far more.
    EXPECT_DOUBLE_EQ(shown().min, 1530000 - 400);
    EXPECT_DOUBLE_EQ(shown().max, 1550000 + 400);
    // Without a change nothing is built again.
    const int builds = chart->builds();
    // About six checks at 20 ms each, none of which may build anything.
    QTest::qWait(120);
    EXPECT_EQ(chart->builds(), builds);
    // A frame going stale is a change of the drawing.
    now += 12 * kSec;
    ASSERT_TRUE(QTest::qWaitFor([&] { return chart->painter().allStale(); }, 2000));
}

TEST_F(Chart, DragFreezesTheAutomaticWindowAndPansDoubleClickResets)
{
    make();
    store.push(spectrum(1, now, 1530000, 1560000));
    // Builds at once, without waiting for the periodic check.
    chart->rebuild();
    const WlViewport automatic = shown();
    // 60 px to the right of 600 shows a tenth of the span shorter wavelengths.
    QTest::mousePress(chart, Qt::LeftButton, {}, QPoint(300, 150));
    QTest::mouseMove(chart, QPoint(360, 150));
    QTest::mouseRelease(chart, Qt::LeftButton, {}, QPoint(360, 150));
    ASSERT_TRUE(chart->userViewport().has_value());
    // The automatic window is 1529400 to 1560600, a span of 31200, so the drag moves its start by
    // 3120 to 1526280.
    EXPECT_DOUBLE_EQ(shown().min, automatic.min - automatic.span() / 10);
    EXPECT_DOUBLE_EQ(shown().span(), automatic.span());
    // Frozen: new data with another extent does not move the window.
    store.push(spectrum(1, now, 1500000, 1600000));
    chart->rebuild();
    EXPECT_DOUBLE_EQ(shown().span(), automatic.span());
    // The wheel zooms about the pointer.
    const WlViewport before = shown();
    // Four notches of 120 halve the span. The pointer is at x = 0, the left edge, so the minimum
    // must stay where it is.
    QWheelEvent wheel(QPointF(0, 150), chart->mapToGlobal(QPointF(0, 150)), {}, QPoint(0, 480), Qt::NoButton, {},
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(chart, &wheel);
    EXPECT_DOUBLE_EQ(shown().min, before.min);
    EXPECT_DOUBLE_EQ(shown().span(), before.span() / 2);
    QTest::mouseDClick(chart, Qt::LeftButton, {}, QPoint(300, 150));
    EXPECT_FALSE(chart->userViewport().has_value());
    // Back to automatic, now over the newer frame: its extent is 100000, and 2 percent of that
    // gives the margin of 2000.
    EXPECT_DOUBLE_EQ(shown().min, 1500000 - 2000);
}

TEST_F(Chart, TheDeviceWindowArrivesLaterUnlessAGestureCameFirst)
{
    // Keeps the answer callbacks instead of calling them, so the test decides when each reply
    // arrives.
    std::vector<std::function<void(std::optional<WavelengthConfig>)>> asked;
    make([&](auto answer) { asked.push_back(std::move(answer)); });
    ASSERT_EQ(asked.size(), 1u);
    asked[0](WavelengthConfig { 1510000, 1590000 });
    ASSERT_TRUE(chart->userViewport().has_value());
    EXPECT_EQ(shown(), (WlViewport { 1510000, 1590000 }));

    // A reset asks again; a drag before the answer wins.
    chart->resetViewport();
    ASSERT_EQ(asked.size(), 2u);
    QTest::mousePress(chart, Qt::LeftButton, {}, QPoint(300, 150));
    QTest::mouseMove(chart, QPoint(290, 150));
    QTest::mouseRelease(chart, Qt::LeftButton, {}, QPoint(290, 150));
    const WlViewport dragged = shown();
    // The reply comes after the drag, so it must not replace the window the user chose.
    asked[1](WavelengthConfig { 1510000, 1590000 });
    EXPECT_EQ(shown(), dragged);
    // An answer without both edges changes nothing.
    chart->resetViewport();
    // The third request, from the reset just above. With one edge missing the chart stays on its
    // automatic window.
    asked[2](WavelengthConfig { 1510000, std::nullopt });
    EXPECT_FALSE(chart->userViewport().has_value());
}
