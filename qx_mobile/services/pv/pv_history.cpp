/*
 * Keeps one bounded ring of timed samples per sensor id. A write makes the ring when it is
 * missing, while reads only look it up, so asking about an unknown id stores nothing.
 */
#include "qx_mobile/services/pv/pv_history.h"

namespace qx {

void PvHistory::add(qint64 id, qint64 timeMs, double value) { ring(id).push({ timeMs, value }); }

std::vector<PvSample> PvHistory::last(qint64 id, int count) const
{
    std::vector<PvSample> out;
    const Ring* r = find(id);
    if (!r || count <= 0)
        return out;
    const std::size_t n = std::min(r->size(), std::size_t(count));
    out.reserve(n);
    // With 5 samples held and a count of 3, i runs from 2 to 4.
    for (std::size_t i = r->size() - n; i < r->size(); ++i)
        out.push_back((*r)[i]);
    return out;
}

std::size_t PvHistory::size(qint64 id) const
{
    const Ring* r = find(id);
    return r ? r->size() : 0;
}

void PvHistory::clear()
{
    rings_.clear();
    ++generation_;
}

PvHistory::Ring& PvHistory::ring(qint64 id)
{
    auto& slot = rings_[id];
    if (!slot)
        slot = std::make_unique<Ring>(kLimit);
    return *slot;
}

const PvHistory::Ring* PvHistory::find(qint64 id) const
{
    auto it = rings_.find(id);
    return it == rings_.end() ? nullptr : it->second.get();
}

} // namespace qx
