#include "qx_mobile/pages/raw/hs_plots.h"

#include "tests/support/gtest_qt.h"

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
