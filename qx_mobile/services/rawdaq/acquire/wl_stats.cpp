#include "qx_mobile/services/rawdaq/acquire/wl_stats.h"

#include "qx_mobile/utils/rounding.h"

#include <cmath>

namespace qx::wl_stats {

namespace {

// The statistic over any indexable series, so the ring buffer needs no copy.
template <class Value, class Time> NumStat seriesStat(std::size_t n, Value value, Time time)
{
    if (n == 0)
        return {};
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += value(i);
    NumStat s;
    const double last = value(n - 1);
    s.dev = last - sum / double(n);
    if (n == 1)
        return s;
    const qint64 dt = time(n - 1) - time(0);
    s.rate = dt < 1 ? 0.0 : (last - value(0)) * 1000000.0 / double(dt);
    return s;
}

std::optional<qint64> rounded(const std::optional<double>& v) { return v ? roundHalfAway(*v) : std::nullopt; }

WlPointStat toPointStat(const NumStat& s) { return WlPointStat { rounded(s.dev), rounded(s.rate) }; }

template <class Lists, class Add> void follow(Lists& lists, std::size_t count, Add add)
{
    lists.resize(count, typename Lists::value_type(1));
    for (std::size_t i = 0; i < count; ++i)
        add(lists[i], i);
}

} // namespace

NumStat numSeriesStat(std::span<const NumSample> s)
{
    return seriesStat(
        s.size(), [&](std::size_t i) { return s[i].value; }, [&](std::size_t i) { return s[i].time; });
}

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
