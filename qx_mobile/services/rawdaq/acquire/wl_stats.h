#pragma once
// The per-peak wavelength history and trend buffers, their statistic, and the trend plot height.
#include "qx_mobile/services/rawdaq/acquire/raw_frame.h"
#include "qx_mobile/utils/ring_buffer.h"
#include "qx_mobile/utils/series_stat.h"

#include <QtGlobal>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace qx {

struct WlSample {
    qint64 pm = 0;
    qint64 time = 0; // receive time, µs since the epoch
};

struct WlPointStat {
    std::optional<qint64> dev; // pm
    std::optional<qint64> rate; // pm/s
    bool operator==(const WlPointStat&) const = default;
};

// The measured frame rate a rate may fall back on when receive stamps come in bursts (a sender
// batching datagrams, or several frames in one datagram stamped alike).
struct RateBase {
    double hz = 0; // frames counted over the last second; 0 when unknown
    bool settled = false; // the frames have run for a whole second, so hz is the stream's rate
};

using WlHistory = std::vector<RingBuffer<WlSample>>;
using WlTrends = std::vector<RingBuffer<double>>;

namespace wl_stats {

WlPointStat wlPointStat(std::span<const WlSample> history);
WlPointStat wlPointStat(const RingBuffer<WlSample>& history);
// As above, with a time base that holds for bursts: once the rate is settled, the span is at least
// what hz implies for the samples; before that, bunched stamps take the span hz implies (hz then
// counts short, so the rate errs low). Evenly spaced samples keep the plain result.
WlPointStat wlPointStat(const RingBuffer<WlSample>& history, RateBase base);

// One list per point index: the lists follow the frame's point count, then each takes its point.
void pushHistory(WlHistory& history, std::span<const RawWlPoint> points, qint64 time, int limit);
void pushTrend(WlTrends& trends, std::span<const RawWlPoint> points, int limit);
// A list's length for a limit: every list keeps at least its newest entry.
inline std::size_t listLength(int limit) { return std::size_t(limit < 1 ? 1 : limit); }
// Trims every list to its newest `limit` entries.
template <class T> void trimAll(std::vector<RingBuffer<T>>& lists, int limit)
{
    for (auto& l : lists)
        l.setCapacity(listLength(limit));
}

double trendPlotHeight(bool trendAuto, double trendRatio, double trendHeight, double available);

} // namespace wl_stats

} // namespace qx
