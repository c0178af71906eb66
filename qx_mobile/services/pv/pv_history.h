#pragma once
// Recent values per sensor id: bounded rings for the alarm rate, the window statistics,
// the deviation and rate column, and the trend lists.
#include "qx_mobile/utils/ring_buffer.h"

#include <QtGlobal>
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

namespace qx {

struct PvSample {
    qint64 timeMs = 0;
    double value = 0;
    bool operator==(const PvSample&) const = default;
};

class PvHistory {
public:
    static constexpr std::size_t kLimit = 2000;
    using Ring = RingBuffer<PvSample>;

    void add(qint64 id, qint64 timeMs, double value);
    // The newest `count` samples of the id, oldest first; fewer when it holds fewer.
    std::vector<PvSample> last(qint64 id, int count) const;
    std::size_t size(qint64 id) const;
    void clear();

    // The id's ring, made empty on first use; stays valid until clear().
    Ring& ring(qint64 id);
    const Ring* find(qint64 id) const;
    // Steps on every clear(), so holders of ring pointers know to look again.
    quint64 generation() const { return generation_; }

private:
    std::unordered_map<qint64, std::unique_ptr<Ring>> rings_;
    quint64 generation_ = 0;
};

} // namespace qx
