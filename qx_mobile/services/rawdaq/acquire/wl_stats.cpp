#include "qx_mobile/services/rawdaq/acquire/wl_stats.h"

#include <cmath>

namespace qx::wl_stats {

namespace {

std::optional<qint64> roundHalfAway(std::optional<double> v)
{
    if (!v || !std::isfinite(*v) || std::fabs(*v) >= 9.2e18)
        return std::nullopt;
    return qint64(std::llround(*v));
}

WlPointStat toPointStat(const NumStat& s) { return WlPointStat { roundHalfAway(s.dev), roundHalfAway(s.rate) }; }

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

WlPointStat wlPointStat(const SampleRing<WlSample>& h)
{
    return toPointStat(seriesStat(
        h.size(), [&](std::size_t i) { return double(h[i].pm); }, [&](std::size_t i) { return h[i].time; }));
}

void pushHistory(WlHistory& history, std::span<const RawWlPoint> points, qint64 time, int limit)
{
    follow(history, points.size(), [&](SampleRing<WlSample>& list, std::size_t i) {
        list.setLimit(std::size_t(limit));
        list.push(WlSample { points[i].pm, time });
    });
}

void pushTrend(WlTrends& trends, std::span<const RawWlPoint> points, int limit)
{
    follow(trends, points.size(), [&](SampleRing<double>& list, std::size_t i) {
        list.setLimit(std::size_t(limit));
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
