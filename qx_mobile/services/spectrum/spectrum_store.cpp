/*
 * Keeps the newest frame of each channel, and raises a version and signals listeners when one
 * arrives that is not a repeat.
 */
#include "qx_mobile/services/spectrum/spectrum_store.h"

namespace qx {

SpectrumStore::SpectrumStore(QObject* parent)
    : QObject(parent)
{ }

void SpectrumStore::push(SpectrumFrame frame) { push(std::make_shared<const SpectrumFrame>(std::move(frame))); }

void SpectrumStore::push(SpectrumFramePtr frame)
{
    if (!frame)
        return;
    auto& slot = latest_[frame->channel];
    // Counter 7 after a stored 7 is a repeat; a frame whose counter tests false is taken as new.
    const bool repeat = slot && frame->counter && slot->counter == frame->counter;
    // The pointer is replaced even for a repeat, but then version_ stays the same.
    slot = std::move(frame);
    if (repeat)
        return; // the same spectrum sent again: nothing to redraw
    ++version_;
    emit changed();
}

void SpectrumStore::clear()
{
    latest_.clear();
    ++version_;
    emit changed();
}

std::vector<int> SpectrumStore::channels() const
{
    std::vector<int> out;
    out.reserve(latest_.size());
    for (const auto& [ch, f] : latest_)
        out.push_back(ch);
    return out;
}

SpectrumFramePtr SpectrumStore::latest(int channel) const
{
    const auto it = latest_.find(channel);
    return it == latest_.end() ? nullptr : it->second;
}

} // namespace qx
