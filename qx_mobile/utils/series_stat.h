#pragma once
// The deviation and rate of a timed series: the statistic that the wavelength statistics and the
// physical-quantity engine both show.
#include <QtGlobal>
#include <cstddef>
#include <optional>
#include <span>

namespace qx {

struct NumSample {
    double value = 0;
    qint64 time = 0; // µs since the epoch
};

struct NumStat {
    std::optional<double> dev; // the last value minus the mean
    std::optional<double> rate; // units per second, first to last
    bool operator==(const NumStat&) const = default;
};

// The statistic over any indexable series (value(i), time(i) in µs), so a ring buffer needs no copy.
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

NumStat numSeriesStat(std::span<const NumSample> samples);

} // namespace qx
