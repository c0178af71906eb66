/*
 * Keeps one bounded list per point index and turns a list of samples into a rounded deviation and
 * rate. The push functions share follow, which matches the number of lists to the frame before
 * each list takes its point. The statistic comes from seriesStat; when a RateBase is given,
 * burstStat replaces its rate with one over the time span that rateSpan chooses. The trend plot's
 * height is worked out separately.
 */
#include "qx_mobile/services/rawdaq/acquire/wl_stats.h"

#include "qx_mobile/utils/rounding.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qx::wl_stats {

namespace {

// Stamps are bunched when most gaps are far below the mean gap, or when they all fall within a burst.
template <class Time> bool bunched(std::size_t n, Time time, qint64 dt)
{
    // Needs n of at least 2, which burstStat ensures before it gets here.
    const double meanGap = double(dt) / double(n - 1);
    if (meanGap < 50)
        return true;
    // Kept per thread, so that repeated calls reuse the memory.
    thread_local std::vector<qint64> gaps;
    gaps.resize(n - 1);
    for (std::size_t i = 1; i < n; ++i)
        gaps[i - 1] = time(i) - time(i - 1);
    const auto mid = gaps.begin() + std::ptrdiff_t(gaps.size() / 2);
    std::nth_element(gaps.begin(), mid, gaps.end());
    // Gaps of 0, 0, 0 and 4000 µs have mean 1000 and median 0, so they are bunched; even gaps of
    // 1000 are not, as 4000 is not below 1000.
    return double(*mid) * 4 < meanGap;
}

template <class Time> double rateSpan(std::size_t n, Time time, const RateBase* base)
{
    const qint64 dt = time(n - 1) - time(0);
    // Written as a negation so that a NaN rate is turned away as well as 0.
    if (!base || !(base->hz > 0))
        return double(dt);
    // At 1000 Hz, 11 samples span 10 gaps, or 10000 µs. A settled base raises a measured 2000 to
    // that, but keeps a longer measured span.
    const double implied = double(n - 1) * 1000000.0 / base->hz;
    if (base->settled)
        return std::max(double(dt), implied);
    return bunched(n, time, dt) ? implied : double(dt);
}

// The statistic with a time base that holds for bursts.
template <class Value, class Time> NumStat burstStat(std::size_t n, Value value, Time time, const RateBase& base)
{
    NumStat s = seriesStat(n, value, time);
    if (n < 2)
        return s;
    const double dt = rateSpan(n, time, &base);
    // A span under 1 µs gives rate 0 instead of a division by almost nothing; a rise of 5 pm over
    // 10000 µs gives 500 pm/s.
    s.rate = dt < 1 ? 0.0 : (value(n - 1) - value(0)) * 1000000.0 / dt;
    return s;
}

std::optional<qint64> rounded(const std::optional<double>& v) { return v ? roundHalfAway(*v) : std::nullopt; }

WlPointStat toPointStat(const NumStat& s) { return WlPointStat { rounded(s.dev), rounded(s.rate) }; }

template <class Lists, class Add> void follow(Lists& lists, std::size_t count, Add add)
{
    // When the count shrinks, the lists beyond it are lost with their contents. New lists start
    // with room for one entry, and the callers set the real capacity before pushing.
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

WlPointStat wlPointStat(const RingBuffer<WlSample>& h, RateBase base)
{
    return toPointStat(burstStat(
        h.size(), [&](std::size_t i) { return double(h[i].pm); }, [&](std::size_t i) { return h[i].time; }, base));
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
    // The floor is tested first and so wins over the space available: 50 percent of 60 is 30, and
    // the result is 40.
    if (h < 40)
        return 40;
    if (available > 0 && h > available)
        return available;
    return h;
}

} // namespace qx::wl_stats
