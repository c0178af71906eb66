/*
 * Checks the wavelength statistics helpers and the channel grouping against small hand-computed
 * inputs. The statistics tests move from one window of samples, to per-index histories and trends
 * fed frame by frame, to the height of the trend plot. History and trend state lives in the test
 * and is passed to each call, so the pushes in that test build on one another and their order
 * matters.
 */
#include "qx_mobile/services/rawdaq/acquire/channel_rows.h"
#include "qx_mobile/services/rawdaq/acquire/wl_stats.h"

#include <gtest/gtest.h>

using namespace qx;

namespace {
// Sample times count in microseconds, so this is one second.
constexpr qint64 kSec = 1000000;
}

TEST(WlStats, PointStatisticRoundsHalvesAwayFromZero)
{
    // The deviation is the last value minus the mean, and the rate is the change from first to
    // last per second. For 1550005 then 1550000 two seconds later, the mean is 1550002.5, so the
    // deviation is -2.5 and the rate -5 / 2 = -2.5; both become -3. A single sample has no rate at
    // all.
    const struct {
        const char* name;
        std::vector<WlSample> in;
        WlPointStat want;
    } cases[] = {
        { "empty", {}, {} },
        { "one sample", { { 1550000, 0 } }, { 0, std::nullopt } },
        { "10 pm over 2 s", { { 1550000, 0 }, { 1550010, 2 * kSec } }, { 5, 5 } },
        { "dev 0.5 rounds up, rate -2.5 rounds to -3",
            { { 1550001, 0 }, { 1550000, 0 }, { 1550000, 0 }, { 1550001, 0 } }, { 1, 0 } },
        { "dev -0.5 and rate -2.5", { { 1550005, 0 }, { 1550000, 2 * kSec } }, { -3, -3 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(wl_stats::wlPointStat(c.in), c.want) << c.name;

    // The ring form gives the same as the list form.
    RingBuffer<WlSample> ring(2);
    // Capacity 2 holds both samples of the case, so nothing is evicted before the comparison.
    for (const auto& s : cases[2].in)
        ring.push(s);
    EXPECT_EQ(wl_stats::wlPointStat(ring), cases[2].want);
}

TEST(WlStats, HistoryAndTrendsFollowThePointCount)
{
    WlHistory hist;
    WlTrends trends;
    const auto frame = [](std::initializer_list<qint64> pms) {
        std::vector<RawWlPoint> pts;
        for (qint64 pm : pms)
            pts.push_back({ 1, pm });
        return pts;
    };
    wl_stats::pushHistory(hist, frame({ 10, 20, 30 }), 1, 2);
    wl_stats::pushHistory(hist, frame({ 11, 21, 31 }), 2, 2);
    // The limit of 2 evicts the oldest sample: index 0 now holds 11 and 12, and 10 is gone.
    wl_stats::pushHistory(hist, frame({ 12, 22, 32 }), 3, 2);
    ASSERT_EQ(hist.size(), 3u);
    EXPECT_EQ(hist[0].size(), 2u);
    EXPECT_EQ(hist[0][0].pm, 11);
    EXPECT_EQ(hist[2].back().time, 3);

    // Fewer points drop the missing indices; more points start the new ones empty.
    wl_stats::pushHistory(hist, frame({ 13 }), 4, 2);
    ASSERT_EQ(hist.size(), 1u);
    wl_stats::pushHistory(hist, frame({ 14, 24 }), 5, 2);
    ASSERT_EQ(hist.size(), 2u);
    EXPECT_EQ(hist[0].size(), 2u); // index 0 keeps its history
    EXPECT_EQ(hist[1].size(), 1u);
    EXPECT_EQ(hist[1][0].pm, 24);

    // Index 1 receives 200 to 214; with a limit of 10 the first five fall out, which leaves 205 at
    // the front.
    for (int i = 0; i < 15; ++i)
        wl_stats::pushTrend(trends, frame({ 100 + i, 200 + i }), 10);
    ASSERT_EQ(trends.size(), 2u);
    EXPECT_EQ(trends[1].size(), 10u);
    EXPECT_EQ(trends[1][0], 205.0);
    wl_stats::trimAll(trends, 4);
    EXPECT_EQ(trends[0].toVector(), (std::vector<double> { 111, 112, 113, 114 }));
    wl_stats::trimAll(trends, 0); // at least one is kept
    EXPECT_EQ(trends[0].toVector(), (std::vector<double> { 114 }));
    // A limit of 0 is treated as 1 here too, so the new point survives alone.
    wl_stats::pushHistory(hist, frame({ 15, 25 }), 6, 0);
    EXPECT_EQ(hist[0].size(), 1u);
    EXPECT_EQ(hist[0][0].pm, 15);
}

TEST(WlStats, TrendPlotHeight)
{
    // With auto off the given height is returned unchanged. With auto on it is ratio percent of
    // the available space, but never below 40: 90 percent of 50 gives 45, while 25 percent of 100
    // gives 25 and is raised to 40. Zero or negative space also ends at 40.
    const struct {
        bool autoOn;
        double ratio, height, available, want;
    } cases[] = {
        { false, 25, 140, 1000, 140 },
        { true, 25, 140, 100, 40 },
        { true, 25, 140, 1000, 250 },
        { true, 90, 140, 0, 40 },
        { true, 90, 140, 50, 45 },
        { true, 90, 140, -100, 40 },
        { true, 50, 140, 100, 50 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(wl_stats::trendPlotHeight(c.autoOn, c.ratio, c.height, c.available), c.want)
            << c.ratio << " " << c.available;
}

TEST(ChannelRows, GroupsByFirstAppearance)
{
    using G = std::vector<std::vector<int>>;
    // The result holds row indices, not channel numbers. Channel 2 is seen first, so its rows 0
    // and 2 lead, ahead of the rows of channel 1.
    const std::vector<int> mixed { 2, 1, 2, 3, 1 };
    EXPECT_EQ(ChannelRows::of(mixed), (G { { 0, 2 }, { 1, 4 }, { 3 } }));
    EXPECT_EQ(ChannelRows::of({}), G {});
    const std::vector<int> same { 5, 5, 5 };
    EXPECT_EQ(ChannelRows::of(same), (G { { 0, 1, 2 } }));
}
