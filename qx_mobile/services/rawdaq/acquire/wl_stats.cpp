#include "qx_mobile/services/rawdaq/acquire/wl_stats.h"

#include "qx_mobile/utils/rounding.h"

#include <cmath>

namespace qx::wl_stats {

namespace {

std::optional<qint64> rounded(const std::optional<double>& v) { return v ? roundHalfAway(*v) : std::nullopt; }

WlPointStat toPointStat(const NumStat& s) { return WlPointStat { rounded(s.dev), rounded(s.rate) }; }

template <class Lists, class Add> void follow(Lists& lists, std::size_t count, Add add)
{
    lists.resize(count, typename Lists::value_type(1));
    for (std::size_t i = 0; i < count; ++i)
        add(lists[i], i);
}

} // namespace

WlPointStat wlPointStat(std::span<const WlSample> h)
{
    return toPointStat(seriesStat(
        h.size(), [&](std::size_t i) { return double(h[i].pm); }, [&](std::size_t i) { return h[i].time; }));
}

WlPointStat wlPointStat(const RingBuffer<WlSample>& h)
{
    return toPointStat(seriesStat(
        h.size(), [&](std::size_t i) { return double(h[i].pm); }, [&](std::size_t i) { return h[i].time; }));
}

void pushHistory(WlHistory& history, std::span<const RawWlPoint> points, qint64 time, int limit)
{
    follow(history, points.size(), [&](RingBuffer<WlSample>& list, std::size_t i) {
        list.setCapacity(listLength(limit));
        list.push(WlSample { points[i].pm, time });
    });
}

void pushTrend(WlTrends& trends, std::span<const RawWlPoint> points, int limit)
{
    follow(trends, points.size(), [&](RingBuffer<double>& list, std::size_t i) {
        list.setCapacity(listLength(limit));
        list.push(double(points[i].pm));
    });
}

double trendPlotHeight(bool trendAuto, double trendRatio, double trendHeight, double available)
{
    if (!trendAuto)
        return trendHeight;
    const double h = trendRatio * available / 100.0;
    if (h < 40)
        return 40;
    if (available > 0 && h > available)
        return available;
    return h;
}

} // namespace qx::wl_stats
