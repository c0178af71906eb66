/*
 * Tests the trend chart from its plain functions up to its widgets. scanCurves yields the value
 * range and the longest length, and curvePoints uses both to place samples in the plot. paintTrend
 * is judged by counting changed pixels on a black canvas, with the bare grid as the baseline. The
 * widget tests look at repaint counts, size policies, texts and the widths left after layout.
 */
#include "qx_mobile/widgets/trend_chart.h"

#include "qx_mobile/theme/qx_theme.h"
#include "qx_mobile/widgets/fullscreen_pane.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace qx;
using namespace qx::trend_chart;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
} // namespace

TEST(TrendAxisTexts, DecimalsFollowSizeAndSpan)
{
    // Texts run from top to bottom: hi, middle, lo. The whole range decides the decimals: -2.5 to
    // 197.5 spans 200, so none are shown and the middle 97.5 reads 98. A value that is not finite
    // becomes a dash, while a finite end is still printed.
    const struct {
        double lo, hi;
        std::array<const char*, 3> texts;
    } rows[] = {
        { 3, 5, { "5.00", "4.00", "3.00" } }, // a flat curve of 4, widened by ±1
        { 1549999, 1550001, { "1550001", "1550000", "1549999" } }, // size ≥ 10000: integers
        { 0, 100, { "100", "50", "0" } }, // span ≥ 100
        { 0, 10, { "10.0", "5.0", "0.0" } }, // span ≥ 10: one decimal
        { -0.25, 0.25, { "0.25", "0.00", "-0.25" } }, { 0.5, 1.5, { "1.50", "1.00", "0.50" } },
        { -2.5, 197.5, { "198", "98", "-3" } }, // halves away from zero
        { 0, kInf, { "—", "—", "0" } }, { kNaN, 1, { "1.00", "—", "—" } }, // NaN compares false: two decimals
    };
    for (const auto& r : rows) {
        const auto t = trendAxisTexts(r.lo, r.hi);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(t[std::size_t(i)], QString::fromUtf8(r.texts[std::size_t(i)]))
                << r.lo << ".." << r.hi << " #" << i;
    }
}

TEST(TrendSampleMarks, FirstMiddleLast)
{
    // Marks are sample numbers counted from 1, with n / 2 + 1 in the middle: 120 gives 61 and 3
    // gives 2. A count of 0 is treated like 1.
    const struct {
        qint64 n;
        std::array<qint64, 3> marks;
    } rows[] = { { 120, { 1, 61, 120 } }, { 2, { 1, 2, 2 } }, { 1, { 1, 1, 1 } }, { 0, { 1, 1, 1 } },
        { 3, { 1, 2, 3 } }, { 4, { 1, 3, 4 } }, { 2000, { 1, 1001, 2000 } } };
    for (const auto& r : rows)
        EXPECT_EQ(trendSampleMarks(r.n), r.marks) << r.n;
}

TEST(TrendSampleX, CurvesEndOnTheRightEdge)
{
    // 60 values beside 120: the shorter starts 60/119 of the width in.
    EXPECT_DOUBLE_EQ(trendSampleX(10, 119, 120, 60, 0), 10 + 60);
    // The arguments are left edge, width, longest length, own length and index. A short curve is
    // shifted right by the samples it lacks: (120 - 60 + 59) / 119 is 1, the right edge.
    EXPECT_DOUBLE_EQ(trendSampleX(10, 119, 120, 60, 59), 10 + 119);
    EXPECT_DOUBLE_EQ(trendSampleX(10, 119, 120, 120, 0), 10);
    EXPECT_DOUBLE_EQ(trendSampleX(10, 119, 120, 120, 119), 129);
    EXPECT_DOUBLE_EQ(trendSampleX(10, 119, 1, 1, 0), 10); // one sample: the left edge
}

TEST(TrendPick, ActiveAndApplyTable)
{
    using V = std::vector<int>;
    // Picks outside 0 to count - 1 are ignored, then the latest ones up to the limit stay in pick
    // order: of { 5, 1, 7 } with 6 curves, limit 1 keeps 1, not 5. If none is left, the first rows
    // stand in, as many as limit and count allow.
    const struct {
        V picks;
        int count, limit;
        V active;
    } act[] = {
        { { 5, 1, 7 }, 6, 2, { 5, 1 } }, { { 5, 1, 7 }, 6, 1, { 1 } }, { {}, 6, 2, { 0, 1 } },
        { { 7 }, 5, 2, { 0, 1 } }, // outdated pick: default rows
        { {}, 1, 2, { 0 } }, { {}, 0, 2, {} },
        { { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }, 10, 20, { 2, 3, 4, 5, 6, 7, 8, 9 } }, // limit clamped to 8
        { { 3, -1 }, 10, 0, { 3 } }, // limit clamped to 1, negative ignored
    };
    for (const auto& r : act)
        EXPECT_EQ(TrendPick::active(r.picks, r.count, r.limit), r.active);

    // apply toggles one index. A new pick goes to the end and the oldest drops out beyond the
    // limit, so { 1, 2, 3 } plus 4 at limit 3 gives { 2, 3, 4 }. Without picks, the default rows
    // count as the current selection.
    const struct {
        V picks;
        int index, limit, count;
        V result;
    } app[] = {
        { {}, 0, 2, 10, { 1 } }, // defaults [0, 1] lose 0
        { { 0, 1 }, 4, 2, 10, { 1, 4 } },
        { { 0, 1 }, 1, 2, 10, { 0 } }, // un-pick
        { { 3, 4 }, 9, 1, 10, { 9 } }, // limit 1 replaces
        { { 12 }, 2, 3, 5, { 12, 2 } }, // stale picks stay; active ignores them
        { { 1, 2, 3 }, 4, 3, 10, { 2, 3, 4 } },
    };
    for (const auto& r : app)
        EXPECT_EQ(TrendPick::apply(r.picks, r.index, r.limit, r.count), r.result);
}

TEST(TrendColor, ScopePaletteSeriesAndWrap)
{
    const QxColors& k = QxColors::light();
    // Labels count from 1, so label 3 takes entry 2. The scope palette wraps after 8 colours and
    // the series after 32. Label 0 gives index -1, which must wrap to the last entry, where a
    // plain C++ remainder would stay negative.
    EXPECT_EQ(trendColor(k, 3, true).rgba(), 0xFF4DE4FFu);
    EXPECT_EQ(trendColor(k, 9, true).rgba(), 0xFF3DFF8Au); // 8 mod 8 = 0
    EXPECT_EQ(trendColor(k, 0, true).rgba(), 0xFFFF7A7Au); // the last entry
    EXPECT_EQ(trendColor(k, 0, false), k.series[31]);
    EXPECT_EQ(trendColor(k, 33, false), k.series[0]);
    EXPECT_EQ(trendMarkColor(k, 2, QStringLiteral("scope")).rgba(), 0xFFFFE14Au);
    EXPECT_EQ(trendMarkColor(k, 2, QStringLiteral("basic")), k.series[1]);
    // An unknown style name falls back to the series colours.
    EXPECT_EQ(trendMarkColor(k, 2, QStringLiteral("other")), k.series[1]);
}

TEST(BadgeContrast, LuminanceThreshold)
{
    EXPECT_NEAR(relativeLuminance(Qt::white), 1.0, 1e-9);
    EXPECT_NEAR(relativeLuminance(Qt::black), 0.0, 1e-9);
    // Pure red has luminance 0.2126, still below the point where badge text turns dark, so it gets
    // white text below.
    EXPECT_NEAR(relativeLuminance(QColor(0xFF, 0, 0)), 0.2126, 1e-4);
    const QColor darkText = QColor::fromRgba(0xFF1A1A1A);
    EXPECT_EQ(badgeTextColor(QColor::fromRgba(0xFF3DFF8A)), darkText); // bright scope green
    EXPECT_EQ(badgeTextColor(QColor::fromRgba(0xFFFFE14A)), darkText);
    EXPECT_EQ(badgeTextColor(QColor::fromRgba(0xFF1565C0)), QColor(Qt::white));
    EXPECT_EQ(badgeTextColor(QColor(0xFF, 0, 0)), QColor(Qt::white));
}

TEST(ScanCurves, RangeAndData)
{
    using C = std::vector<std::vector<double>>;
    const auto none = scanCurves(C {});
    EXPECT_FALSE(none.hasData);
    // The longest length is 1 even without curves, not 0.
    EXPECT_EQ(none.longest, 1);
    EXPECT_FALSE(scanCurves(C { {}, {} }).hasData);
    const auto one = scanCurves(C { { 7 } });
    EXPECT_TRUE(one.hasData);
    // A single value has no span and is widened by 1 each way. Otherwise 8% of the span is added
    // at both ends, which turns 0 to 100 into -8 to 108.
    EXPECT_DOUBLE_EQ(one.lo, 6);
    EXPECT_DOUBLE_EQ(one.hi, 8);
    const auto span = scanCurves(C { { 0, 50 }, { 100 } });
    EXPECT_DOUBLE_EQ(span.lo, -8);
    EXPECT_DOUBLE_EQ(span.hi, 108);
    EXPECT_EQ(span.longest, 2);
    // One NaN in the curve is enough to report no data, although its other values are finite.
    EXPECT_FALSE(scanCurves(C { { 1, kNaN, 3 } }).hasData);
}

TEST(CurvePoints, EnvelopeWhenSamplesExceedColumns)
{
    std::vector<QPointF> out;
    const QRectF plot(10, 0, 100, 100);
    std::vector<double> small { 0, 10, 5 };
    curvePoints(small, 3, plot, 0, 10, out);
    // Three samples on 100 pixels need no thinning and land at x = 10, 60 and 110.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_DOUBLE_EQ(out[0].x(), 10);
    EXPECT_DOUBLE_EQ(out[1].y(), 0);
    EXPECT_DOUBLE_EQ(out[2].x(), 110);

    // 2000 samples on 100 columns, with one spike: bounded point count, spike kept, ends kept.
    std::vector<double> big(2000, 5.0);
    // The spike lies at x = 10 + 1234 / 1999 * 100, about 71.7, where taking every nth sample
    // could miss it.
    big[1234] = 10;
    big[0] = 0;
    curvePoints(big, 2000, plot, 0, 10, out);
    // The bound allows two points for each of 101 columns, as both edges count, plus the two ends:
    // 204.
    EXPECT_LE(out.size(), 2u * 101 + 2);
    EXPECT_GE(out.size(), 100u);
    double minY = 1e9;
    for (const auto& p : out)
        minY = std::min(minY, p.y());
    EXPECT_DOUBLE_EQ(minY, 0); // the spike reaches the top
    EXPECT_DOUBLE_EQ(out.front().y(), 100);
    EXPECT_DOUBLE_EQ(out.back().x(), 110);
    // x must not step back, or the line would fold over itself.
    for (std::size_t i = 1; i < out.size(); ++i)
        EXPECT_GE(out[i].x(), out[i - 1].x());
}

TEST(CurvePoints, ExtremeValuesDrawNothingAndNeverBreak)
{
    std::vector<QPointF> out;
    const std::vector<std::vector<double>> huge { { -1e308, 1e308, 0 } };
    // The distance from -1e308 to 1e308 exceeds the largest double and becomes infinite, so no
    // position can be computed from it.
    const auto r = scanCurves(huge);
    curvePoints(huge[0], r.longest, QRectF(0, 0, 100, 100), r.lo, r.hi, out);
    EXPECT_TRUE(out.empty());
    const std::vector<double> tiny { 1e-300, 2e-300 };
    curvePoints(tiny, 2, QRectF(0, 0, 100, 100), 0, 3e-300, out);
    for (const auto& p : out)
        EXPECT_TRUE(std::isfinite(p.y()));
    // The chart with such values still paints its grid and labels.
    QImage img(200, 100, QImage::Format_ARGB32_Premultiplied);
    QImage glow;
    std::vector<QPointF> scratch;
    QPainter p(&img);
    // The curve comes without a label and glow is a null image, so paintTrend has to cope with
    // both.
    paintTrend(p, QRectF(0, 0, 200, 100), { huge, {}, true }, QxColors::night(), glow, scratch);
}

TEST(LiveTime, FreshSlotAndClock)
{
    // Times are in microseconds. A frame is fresh while its age is below 6 s; a time ahead of now
    // has a negative age and passes, but a time of 0 does not.
    const qint64 s = 1000000;
    const qint64 t = 1700000000LL * s;
    EXPECT_FALSE(live_time::fresh(0, t));
    EXPECT_TRUE(live_time::fresh(t, t + 5 * s + 999999)); // just under 6 s
    EXPECT_FALSE(live_time::fresh(t, t + 6 * s));
    EXPECT_TRUE(live_time::fresh(t + 10 * s, t)); // the future is fresh
    // The slot pads on the left to a minimum width and does not cut longer numbers.
    EXPECT_EQ(live_time::slot(16, 4), QStringLiteral("  16"));
    EXPECT_EQ(live_time::slot(1234567, 4), QStringLiteral("1234567"));
    // Comparing the length alone keeps the check independent of the machine's time zone.
    EXPECT_EQ(live_time::hms(t).size(), 8);
}

TEST(FrameCountLine, SpansAndWaiting)
{
    const qint64 s = 1000000;
    const qint64 t = 1700000000LL * s;
    const auto waiting = frameCountLine(0, 0, 0, QStringLiteral("等待"), 0, std::nullopt, t);
    EXPECT_TRUE(waiting.spans.empty());
    EXPECT_EQ(waiting.waiting, QStringLiteral("等待"));

    const auto line = frameCountLine(16, t, 12345, QStringLiteral("等待"), 99.6, std::nullopt, t + s);
    ASSERT_EQ(line.spans.size(), 4u);
    // Numbers are right-aligned in slots, 4 wide here, 7 for the count and 6 for the values after
    // it, so the text does not shift as digits are added.
    EXPECT_EQ(line.spans[0].text, QStringLiteral("  16  "));
    EXPECT_EQ(line.spans[1].text, live_time::hms(t) + QStringLiteral("  "));
    EXPECT_EQ(line.spans[2].text, QStringLiteral("  12345"));
    EXPECT_TRUE(line.spans[2].bold);
    EXPECT_EQ(line.spans[2].tone, CountSpan::Tone::ok);
    EXPECT_EQ(line.spans[3].text, QStringLiteral("   100"));

    const auto stale = frameCountLine(16, t, 1, {}, 2.5, 7.5, t + 6 * s);
    // The optional second value adds the fifth span. At an age of exactly 6 s the count turns
    // muted, in step with live_time::fresh. 2.5 reads 3, where rounding halves to even would give
    // 2.
    ASSERT_EQ(stale.spans.size(), 5u);
    EXPECT_EQ(stale.spans[2].tone, CountSpan::Tone::muted);
    EXPECT_EQ(stale.spans[3].text, QStringLiteral("     3"));
    EXPECT_EQ(stale.spans[4].text, QStringLiteral("     8"));
}

namespace {
// Counts the pixels of the canvas that differ from the fill.
int inked(const QImage& img, QRgb fill)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixel(x, y) != fill;
    return n;
}

// Paints one chart on opaque black. glow and scratch start empty, so a result does not depend on
// buffers from an earlier call.
QImage painted(const std::vector<std::vector<double>>& curves, std::vector<int> labels, bool scope, QSize size)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(0xFF000000);
    QImage glow;
    std::vector<QPointF> scratch;
    QPainter p(&img);
    paintTrend(p, QRectF(QPointF(0, 0), size), { curves, labels, scope }, QxColors::light(), glow, scratch);
    return img;
}

bool hasColor(const QImage& img, QRgb c)
{
    // The 1.3-wide line is blended over two rows.
    auto near = [](int a, int b) { return std::abs(a - b) <= 60; };
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb v = img.pixel(x, y);
            if (near(qRed(v), qRed(c)) && near(qGreen(v), qGreen(c)) && near(qBlue(v), qBlue(c)))
                return true;
        }
    return false;
}
} // namespace

TEST(PaintTrend, GridLabelsAndCurves)
{
    const QSize size(300, 120);
    const int grid = inked(painted({}, {}, false, size), 0xFF000000);
    EXPECT_GT(grid, 0);
    EXPECT_EQ(inked(painted({ {}, {} }, {}, false, size), 0xFF000000), grid); // empty curves: grid only
    // One value: the y labels appear left of the plot (the grid alone starts at x = 8), no line.
    const QImage single = painted({ { 4 } }, {}, false, size);
    EXPECT_EQ(inked(painted({}, {}, false, size).copy(0, 0, 7, 120), 0xFF000000), 0);
    EXPECT_GT(inked(single.copy(0, 0, 7, 120), 0xFF000000), 0);
    std::vector<double> ramp;
    for (int i = 0; i < 120; ++i)
        ramp.push_back(i);
    // The single value has labels but no line, so a ramp with both must ink more pixels.
    EXPECT_GT(inked(painted({ ramp }, {}, false, size), 0xFF000000), inked(single, 0xFF000000));
    // Too small a canvas draws nothing.
    EXPECT_EQ(inked(painted({ ramp }, {}, false, QSize(300, 20)), 0xFF000000), 0);
    EXPECT_EQ(inked(painted({ ramp }, {}, false, QSize(22, 120)), 0xFF000000), 0);
    // Scope look: the line takes the palette colour of its label, the glow lies around it.
    std::vector<double> flat(120, 1.0);
    // Label 3 takes the same palette colour as in the trendColor test. With equal data and size,
    // the scope look must ink more pixels than the basic one.
    const QImage scope = painted({ flat }, { 3 }, true, size);
    EXPECT_TRUE(hasColor(scope, 0xFF4DE4FF));
    EXPECT_GT(inked(scope, 0xFF000000), inked(painted({ flat }, { 3 }, false, size), 0xFF000000));
}

TEST(QxTrendChart, RedrawOnlyOnChange)
{
    QWidget root;
    QxTheme::light().apply(&root);
    auto* chart = new QxTrendChart(&root);
    std::vector<std::vector<double>> curves { { 1, 2, 3 } };
    std::vector<int> labels { 1 };
    chart->setData(curves, labels, QStringLiteral("basic"));
    // Later counts are taken relative to this one, whatever the first setData asked for.
    const int first = chart->repaintsAsked();
    chart->setData(curves, labels, QStringLiteral("basic"));
    EXPECT_EQ(chart->repaintsAsked(), first);
    // The chart is handed the same vector object again, so it must compare with values it kept
    // itself; an address or reference would show no change.
    curves[0].push_back(4); // the owner appends in place
    chart->setData(curves, labels, QStringLiteral("basic"));
    EXPECT_EQ(chart->repaintsAsked(), first + 1);
    chart->setData(curves, labels, QStringLiteral("scope"));
    EXPECT_EQ(chart->repaintsAsked(), first + 2);
    EXPECT_TRUE(chart->scope());
    labels[0] = 2;
    chart->setData(curves, labels, QStringLiteral("scope"));
    EXPECT_EQ(chart->repaintsAsked(), first + 3);
    curves[0][1] = kNaN; // NaN always counts as a change
    chart->setData(curves, labels, QStringLiteral("scope"));
    // This call repeats the data of the one before, but NaN is unequal to itself, so both ask for
    // a repaint and the count rises by 2.
    chart->setData(curves, labels, QStringLiteral("scope"));
    EXPECT_EQ(chart->repaintsAsked(), first + 5);

    chart->setHeightMode(90, false);
    EXPECT_EQ(chart->maximumHeight(), 90);
    // The flag lifts the 90-pixel cap and lets the chart grow with its layout.
    chart->setHeightMode(90, true);
    EXPECT_EQ(chart->maximumHeight(), QWIDGETSIZE_MAX);
    EXPECT_EQ(chart->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
}

TEST(SmallPieces, SwitchAndToggle)
{
    PlotStyleSwitch sw;
    // Label and tooltip tell what the switch would change to, not the style in use.
    EXPECT_EQ(sw.label(), QStringLiteral("示波器"));
    EXPECT_EQ(sw.toolTip(), QStringLiteral("改成示波器样式"));
    sw.setScope(true);
    EXPECT_EQ(sw.label(), QStringLiteral("当前"));
    EXPECT_EQ(sw.toolTip(), QStringLiteral("改回和程序一样的风格"));

    TrendToggle toggle;
    // The toggle starts in the shown state, so it offers to hide the trend.
    EXPECT_EQ(toggle.icon(), QxIcon::eyeOff);
    EXPECT_EQ(toggle.toolTip(), QStringLiteral("隐藏趋势"));
    toggle.setShown(false);
    EXPECT_EQ(toggle.icon(), QxIcon::lineChart);
    EXPECT_EQ(toggle.toolTip(), QStringLiteral("显示趋势"));
    EXPECT_EQ(toggle.size(), QSize(28, 28));
}

TEST(QxTrendChart, HugSlotGivesItTheWholeWidth)
{
    QWidget root;
    QxTheme::light().apply(&root);
    // Set by the builder below through a reference, so the slot must have run that builder before
    // small is read.
    QWidget* small = nullptr;
    auto* column = new QVBoxLayout(&root);
    auto* chartSlot
        = new FullscreenSlot(QStringLiteral("趋势"), FullscreenFit::hug, [](bool) { return new QxTrendChart; });
    auto* plainSlot = new FullscreenSlot(QStringLiteral("其它"), FullscreenFit::hug, [&](bool) {
        small = new QWidget;
        small->setFixedSize(50, 20);
        return small;
    });
    column->addWidget(chartSlot);
    column->addWidget(plainSlot);
    root.resize(900, 400);
    root.show();
    // Pending layout and show events have to run first, or the widths read below would not be
    // settled.
    QApplication::processEvents();
    // The chart fills the slot although the fit is hug, unlike the fixed 50-pixel widget beside
    // it.
    EXPECT_EQ(chartSlot->content()->width(), chartSlot->width());
    EXPECT_EQ(small->width(), 50); // content of a fixed size keeps it
    EXPECT_EQ(small->x(), 0);
}
