#include "qx_mobile/pages/raw/hs_plots.h"

#include "qx_mobile/theme/qx_theme.h"
#include "qx_mobile/widgets/pixel_font.h"
#include "tests/support/gtest_qt.h"

#include <QPainter>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace qx;

TEST(HsPlots, FrequencyTexts)
{
    const struct {
        double hz;
        const char* text;
    } cases[] = {
        { 0, "0 Hz" },
        { 5000, "5000 Hz" },
        { 2500.5, "2501 Hz" }, // a tie rounds away from zero
        { 9999.4, "9999 Hz" },
        { 10000, "10 kHz" },
        { 10020, "10 kHz" }, // within 0.05 of a whole number
        { 12250, "12.3 kHz" }, // an exact tie of the decimal
        { 12345, "12.3 kHz" },
        { 12500, "12.5 kHz" },
        { 20000, "20 kHz" },
        { 25000, "25 kHz" },
        { 10960, "11 kHz" }, // within 0.05 of the whole number above
        { 10940, "10.9 kHz" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(hs_page::hzText_(c.hz), QString::fromUtf8(c.text)) << c.hz;
}

TEST(HsPlots, HoverBinAndReadout)
{
    // 2048 bins over 1000 px: the ends map to bins 1 and n − 1, outside the plot is clamped.
    const int n = 2048;
    const struct {
        double x;
        int bin;
    } cases[] = { { -20, 1 }, { 0, 1 }, { 1000, 2047 }, { 1400, 2047 }, { 500, 1024 }, { 1000.0 * 255 / 2046, 256 },
        { 0.2, 1 }, { 0.3, 2 } };
    for (const auto& c : cases)
        EXPECT_EQ(hs_plots::hoverBin(c.x, 1000, n), c.bin) << c.x;

    std::vector<double> spectrum(std::size_t(n), 0.0);
    spectrum[256] = -12.34;
    spectrum[300] = 7.25;
    EXPECT_EQ(hs_plots::hoverText(spectrum, 256, 20000, 4096, true), QStringLiteral("1250 Hz  -12.3 dB"));
    EXPECT_EQ(hs_plots::hoverText(spectrum, 300, 50000, 4096, false), QStringLiteral("3662 Hz  7.3"));
}

TEST(HsPlots, TimePathScalesEachSeriesToTheFullHeight)
{
    std::vector<QPointF> pts;
    // A constant signal lies on the bottom edge; nothing is divided by zero.
    hs_plots::wavePoints(std::vector<double>(500, 1520000.0), 100, 50, pts);
    ASSERT_EQ(pts.size(), 100u);
    for (const QPointF& p : pts)
        ASSERT_EQ(p.y(), 50.0);
    EXPECT_EQ(pts.front().x(), 0.0);
    EXPECT_EQ(pts.back().x(), 100.0);

    // A rising ramp: from the bottom to the top, one point per column through the column maxima.
    std::vector<double> ramp(1000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = double(i);
    hs_plots::wavePoints(ramp, 10, 100, pts);
    ASSERT_EQ(pts.size(), 10u);
    EXPECT_NEAR(pts.front().y(), (1 - 99.0 / 999) * 100, 1e-9);
    EXPECT_EQ(pts.back().y(), 0.0);

    // Narrower than 2 px: still 2 columns. An empty series draws nothing.
    hs_plots::wavePoints(ramp, 1, 10, pts);
    EXPECT_EQ(pts.size(), 2u);
    hs_plots::wavePoints({}, 100, 10, pts);
    EXPECT_TRUE(pts.empty());
}

TEST(HsPlots, SpectrumPathSkipsTheMeanAndNeedsThreeBins)
{
    std::vector<QPointF> pts;
    hs_plots::specPoints(std::vector<double> { 5, 1 }, 100, 50, pts);
    EXPECT_TRUE(pts.empty());

    // Bin 0 holds a huge mean that is neither drawn nor counted for the scale.
    hs_plots::specPoints(std::vector<double> { 1e9, 2, 4, 3 }, 100, 50, pts);
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[0], QPointF(0, 50));
    EXPECT_EQ(pts[1], QPointF(50, 0));
    EXPECT_EQ(pts[2], QPointF(100, 25));

    hs_plots::specPoints(std::vector<double> { 0, -240, -240, -240 }, 100, 50, pts);
    for (const QPointF& p : pts)
        EXPECT_EQ(p.y(), 50.0);

    EXPECT_EQ(hs_plots::specPlotHeight(218), 200.0);
    EXPECT_EQ(hs_plots::specPlotHeight(10), 1.0);
}

TEST(HsPlots, LabelsStayInsideThePlot)
{
    using hs_plots::Align;
    EXPECT_EQ(hs_plots::labelLeft(Align::left, 4, 10, 200), 4.0);
    EXPECT_EQ(hs_plots::labelLeft(Align::centre, 100, 40, 200), 80.0);
    EXPECT_EQ(hs_plots::labelLeft(Align::right, 196, 40, 200), 156.0);
    EXPECT_EQ(hs_plots::labelLeft(Align::centre, 5, 40, 200), 0.0);
    EXPECT_EQ(hs_plots::labelLeft(Align::left, 190, 40, 200), 160.0);
    EXPECT_EQ(hs_plots::labelLeft(Align::right, 10, 40, 20), 0.0); // wider than the plot
}

namespace {

// A rising ramp of n samples, started `shift` samples late: the same line moved sideways.
std::vector<double> ramp(int n, int shift)
{
    std::vector<double> v;
    for (int i = 0; i < n; ++i)
        v.push_back(std::clamp(i - shift, 0, n - 1));
    return v;
}

QImage scopeWave(const std::vector<std::vector<double>>& series, QSize size)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor::fromRgba(hs_plots::kScopeBackground));
    TraceLayers layers;
    std::vector<std::vector<QPointF>> paths;
    QPainter p(&img);
    WavePainter_ { series, true }.paint(p, QRectF(QPointF(0, 0), size), QxColors::light(), layers, paths);
    return img;
}

} // namespace

TEST(HsPlots, EachChannelsGlowLiesUnderItsOwnTraceAndOverTheOnesBefore)
{
    // Two channels drawn as the same diagonal four pixels apart: the second one's glow reaches the first
    // one's trace, its trace does not.
    const QSize size(300, 200);
    const auto first = ramp(2000, 0), second = ramp(2000, 27);
    const QImage alone = scopeWave({ first }, size);
    const QImage both = scopeWave({ first, second }, size);
    const QRgb own = hs_plots::kScopeTraces[0];
    int core = 0, tinted = 0;
    for (int y = 20; y < size.height() - 20; ++y)
        for (int x = 20; x < size.width() - 20; ++x) {
            const QRgb a = alone.pixel(x, y);
            // The first trace's most inked pixels: near its own colour, drawn over its own glow only.
            if (std::abs(qRed(a) - qRed(own)) > 12 || qGreen(a) < 200 || std::abs(qBlue(a) - qBlue(own)) > 16)
                continue;
            ++core;
            // Under the second glow they take on its colour (red 0xFF against the first trace's 0x3D).
            if (qRed(both.pixel(x, y)) >= qRed(a) + 8)
                ++tinted;
        }
    ASSERT_GT(core, 100);
    EXPECT_GT(tinted, core * 8 / 10) << tinted << " of " << core;
}

TEST(HsPlots, ChoiceMenuHasFortyPixelEntriesWithATrailingAccentMark)
{
    QWidget root;
    QxTheme::light().apply(&root);
    std::vector<int> picked;
    int after = 0;
    auto* choice = new Choice_(
        QStringLiteral("采样率"), [&](int v) { picked.push_back(v); }, [&] { ++after; }, &root);
    choice->setState(QStringLiteral("5000 Hz"),
        { { 5000, QStringLiteral("5000 Hz") }, { 20000, QStringLiteral("20 kHz") },
            { 50000, QStringLiteral("50 kHz") } },
        true);
    root.resize(400, 200);
    root.show();
    QTest::mouseClick(choice, Qt::LeftButton);
    ChoiceMenu_* menu = choice->menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->count(), 3);
    EXPECT_EQ(menu->marked(), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(menu->entryRect(i).height(), 40) << i;
    EXPECT_GE(menu->height(), 3 * 40);
    EXPECT_GE(menu->width(), choice->width());

    // The mark: in the accent colour, at the right of the marked entry only, 20 px or more after its text.
    const QImage img = menu->grab().toImage();
    const QColor accent = QxColors::of(choice).primary;
    const auto accentIn = [&](const QRect& r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = img.pixelColor(x, y);
                n += std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green())
                            + std::abs(c.blue() - accent.blue())
                        < 60
                    ? 1
                    : 0;
            }
        return n;
    };
    EXPECT_GT(accentIn(menu->checkRect(0)), 10);
    EXPECT_EQ(accentIn(menu->checkRect(1)), 0);
    EXPECT_EQ(accentIn(menu->checkRect(2)), 0);
    EXPECT_EQ(menu->checkRect(0).width(), 18);
    EXPECT_GT(menu->checkRect(0).left(), menu->entryRect(0).center().x());
    const QFontMetrics fm(pixelFont(menu->font(), 13));
    EXPECT_GE(
        menu->checkRect(0).left() - (menu->entryRect(0).left() + 12 + fm.horizontalAdvance(QStringLiteral("50 kHz"))),
        19);

    // Down, then Enter picks the next option and closes; Esc closes without a pick.
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_EQ(picked, std::vector<int> { 20000 });
    EXPECT_EQ(after, 1);
    QTest::qWait(0);
    EXPECT_EQ(choice->menu(), nullptr);
    QTest::mouseClick(choice, Qt::LeftButton);
    ASSERT_NE(choice->menu(), nullptr);
    QTest::keyClick(choice->menu(), Qt::Key_Escape);
    QTest::qWait(0);
    EXPECT_EQ(choice->menu(), nullptr);
    EXPECT_EQ(picked.size(), 1u);
    // A click on an entry picks it.
    QTest::mouseClick(choice, Qt::LeftButton);
    menu = choice->menu();
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->entryRect(2).center());
    EXPECT_EQ(picked, (std::vector<int> { 20000, 50000 }));
    // A disabled dropdown opens nothing.
    QTest::qWait(0);
    choice->setState(QStringLiteral("5000 Hz"), { { 5000, QStringLiteral("5000 Hz") } }, false);
    QTest::mouseClick(choice, Qt::LeftButton);
    EXPECT_EQ(choice->menu(), nullptr);
}
