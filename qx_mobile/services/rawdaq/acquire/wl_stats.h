#pragma once
// The per-peak wavelength history and trend buffers, their statistic, and the trend plot height.
#include "qx_mobile/services/rawdaq/acquire/raw_frame.h"
#include "qx_mobile/utils/series_stat.h"

#include <QtGlobal>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace qx {

// Keeps the newest `limit` values, oldest first; grows up to the limit, then reuses its slots.
template <class T> class SampleRing {
public:
    explicit SampleRing(std::size_t limit = 1)
        : limit_(limit < 1 ? 1 : limit)
    { }

    void push(const T& v)
    {
        if (data_.size() < limit_) {
            data_.push_back(v);
            return;
        }
        data_[head_] = v;
        head_ = (head_ + 1) % data_.size();
    }
    // Keeps the newest `limit` values and takes the new limit.
    void setLimit(std::size_t limit)
    {
        limit = limit < 1 ? 1 : limit;
        if (limit == limit_)
            return;
        std::vector<T> kept;
        const std::size_t n = size();
        const std::size_t keep = n < limit ? n : limit;
        kept.reserve(keep);
        for (std::size_t i = n - keep; i < n; ++i)
            kept.push_back((*this)[i]);
        data_ = std::move(kept);
        head_ = 0;
        limit_ = limit;
    }
    void clear()
    {
        data_.clear();
        head_ = 0;
    }
    std::size_t size() const { return data_.size(); }
    bool empty() const { return data_.empty(); }
    std::size_t limit() const { return limit_; }
    const T& operator[](std::size_t i) const { return data_[(head_ + i) % data_.size()]; }
    const T& back() const { return (*this)[size() - 1]; }
    std::vector<T> toVector() const
    {
        std::vector<T> out;
        out.reserve(size());
        for (std::size_t i = 0; i < size(); ++i)
            out.push_back((*this)[i]);
        return out;
    }

private:
    std::vector<T> data_;
    std::size_t head_ = 0;
    std::size_t limit_;
};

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

using WlHistory = std::vector<SampleRing<WlSample>>;
using WlTrends = std::vector<SampleRing<double>>;

namespace wl_stats {

WlPointStat wlPointStat(std::span<const WlSample> history);
WlPointStat wlPointStat(const SampleRing<WlSample>& history);
// As above, with a time base that holds for bursts: once the rate is settled, the span is at least
// what hz implies for the samples; before that, bunched stamps take the span hz implies (hz then
// counts short, so the rate errs low). Evenly spaced samples keep the plain result.
WlPointStat wlPointStat(const SampleRing<WlSample>& history, RateBase base);

// One list per point index: the lists follow the frame's point count, then each takes its point.
void pushHistory(WlHistory& history, std::span<const RawWlPoint> points, qint64 time, int limit);
void pushTrend(WlTrends& trends, std::span<const RawWlPoint> points, int limit);
// Trims every list to its newest `limit` entries.
template <class T> void trimAll(std::vector<SampleRing<T>>& lists, int limit)
{
    for (auto& l : lists)
        l.setLimit(std::size_t(limit < 1 ? 1 : limit));
}

double trendPlotHeight(bool trendAuto, double trendRatio, double trendHeight, double available);

} // namespace wl_stats

} // namespace qx
