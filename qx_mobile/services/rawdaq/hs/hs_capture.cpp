/*
 * Each row passed to push is counted and checked for a trigger crossing, then, unless frozen, its
 * shown channels go into display rings and analysis blocks. A full block is turned into a
 * spectrum, folded into a running mean, and its overlapping tail starts the next block. All blocks
 * share one fill position. A successful configure rebuilds these buffers and drops the mean and
 * the trigger, so stored values never outlive a settings change.
 */
#include "qx_mobile/services/rawdaq/hs/hs_capture.h"

#include <algorithm>

namespace qx {

// With capacity 3, adding 1, 2, 3, 4 leaves {4, 2, 3} and head at 1, the oldest value. The
// capacity must be positive; configure ensures at least 2.
void HsCapture::Ring_::add(double v)
{
    if (count < capacity) {
        values[std::size_t(count)] = v;
        ++count;
        return;
    }
    values[std::size_t(head)] = v;
    head = head + 1 == capacity ? 0 : head + 1;
}

HsCapture::HsCapture() { configure({}); }

bool HsCapture::configure(const Config& values)
{
    const int hz = values.sampleHz.value_or(sampleHz_);
    const int ch = values.channels.value_or(channels_);
    const int blk = values.block.value_or(block_);
    const int overlap = values.overlapPercent.value_or(overlapPercent_);
    const int keep = values.displayKeep.value_or(displayKeep_);
    // Every check comes before the first member is assigned, so a refusal leaves no half-applied
    // settings.
    if (hz < 1 || hz > 50000 || ch < 1 || ch > 36 || !hs_spectrum::isAllowedBlock(blk)
        || !hs_spectrum::isAllowedOverlap(overlap) || keep < 2 || keep > 200000)
        return false;
    // The rate, the channel count and the block length are fixed once samples arrived.
    if (samples_ > 0 && (hz != sampleHz_ || ch != channels_ || blk != block_))
        return false;

    // Out-of-range and repeated channels are dropped without refusal: with 4 channels, {5, 1, 1,
    // 0} becomes {1, 0}. Order matters, as the first one drives the trigger and the spectrum.
    std::vector<int> nextShown;
    for (const int index : values.shown ? *values.shown : shown_) {
        if (index >= 0 && index < ch && std::ranges::find(nextShown, index) == nextShown.end())
            nextShown.push_back(index);
    }

    sampleHz_ = hz;
    channels_ = ch;
    shown_ = std::move(nextShown);
    block_ = blk;
    window_ = values.window.value_or(window_);
    overlapPercent_ = overlap;
    db_ = values.db.value_or(db_);
    displayKeep_ = keep;
    average_ = HsAverage::linear;

    rings_.assign(shown_.size(), Ring_ {});
    for (Ring_& ring : rings_) {
        ring.capacity = displayKeep_;
        ring.values.assign(std::size_t(displayKeep_), 0.0);
    }
    blocks_.assign(shown_.size(), std::vector<double>(std::size_t(block_), 0.0));
    fill_ = 0;
    hasMean_ = false;
    meanCount_ = 0;
    triggerAt_.reset();
    prepareAnalysis_();
    return true;
}

void HsCapture::prepareAnalysis_()
{
    // Old numbers may stay in meanSpectrum_ here; with hasMean_ false the next block overwrites
    // them.
    if (plan_ && plan_->block() == block_ && plan_->window() == window_)
        return;
    plan_.emplace(block_, window_);
    amp_.assign(std::size_t(block_ / 2), 0.0);
    meanSpectrum_.assign(std::size_t(block_ / 2), 0.0);
}

void HsCapture::push(qint64 index, std::span<const int> row)
{
    // Checked before counting, so a refused row changes nothing. Indexing row by shown_ below
    // relies on this length.
    if (row.size() != std::size_t(channels_)) {
        throw HsFault(QStringLiteral("这一帧是 ") + QString::number(qulonglong(row.size()))
            + QStringLiteral(" 路，配置是 ") + QString::number(channels_) + QStringLiteral(" 路"));
    }
    ++samples_;
    rememberTrigger_(index, row);
    if (frozen_ || shown_.empty())
        return;
    for (std::size_t k = 0; k < shown_.size(); ++k) {
        const double value = double(row[std::size_t(shown_[k])]);
        rings_[k].add(value);
        blocks_[k][std::size_t(fill_)] = value;
    }
    ++fill_;
    if (fill_ == block_)
        emitSpectrum_();
}

void HsCapture::rememberTrigger_(qint64 index, std::span<const int> row)
{
    // Once a trigger is found the history stops too, so it ends with the value that crossed.
    if (triggerAt_ || shown_.empty())
        return;
    const int value = row[std::size_t(shown_[0])];
    const int slot = (trigHead_ + trigCount_) % kTrigHistoryLen;
    if (trigCount_ < kTrigHistoryLen) {
        trigHistory_[std::size_t(slot)] = value;
        ++trigCount_;
    } else {
        trigHistory_[std::size_t(trigHead_)] = value;
        trigHead_ = (trigHead_ + 1) % kTrigHistoryLen;
    }
    if (trigCount_ < 2)
        return;
    // When full with head at 3, the newest value is in slot 2 and the one before it in slot 1.
    const int last = trigHistory_[std::size_t((trigHead_ + trigCount_ - 1) % kTrigHistoryLen)];
    const int before = trigHistory_[std::size_t((trigHead_ + trigCount_ - 2) % kTrigHistoryLen)];
    // A signal that starts at or above the level must first fall below it to trigger.
    if (before < kTriggerPm && last >= kTriggerPm)
        triggerAt_ = index;
}

std::vector<int> HsCapture::trigHistory() const
{
    std::vector<int> out;
    out.reserve(std::size_t(trigCount_));
    for (int i = 0; i < trigCount_; ++i)
        out.push_back(trigHistory_[std::size_t((trigHead_ + i) % kTrigHistoryLen)]);
    return out;
}

void HsCapture::emitSpectrum_()
{
    const int hop = hs_spectrum::hsHop(block_, overlapPercent_);
    // Only the first shown channel is analysed.
    plan_->run(db_, blocks_[0], amp_);
    // Updates the mean without keeping past spectra: for 2, 4, 9 it goes 2, 3, then 3 + (9 − 3) /
    // 3 = 5.
    if (hasMean_ && meanCount_ > 0) {
        ++meanCount_;
        const double count = double(meanCount_);
        for (std::size_t m = 0; m < amp_.size(); ++m)
            meanSpectrum_[m] += (amp_[m] - meanSpectrum_[m]) / count;
    } else {
        std::ranges::copy(amp_, meanSpectrum_.begin());
        meanCount_ = 1;
        hasMean_ = true;
    }
    if (hop == block_) {
        fill_ = 0;
        return;
    }
    // The overlapping tail becomes the head of the next block.
    for (std::vector<double>& buffer : blocks_)
        std::copy(buffer.begin() + hop, buffer.end(), buffer.begin());
    // With a block of 1024 and a hop of 512, the next spectrum comes after 512 more rows.
    fill_ = block_ - hop;
}

void HsCapture::resetSession()
{
    samples_ = 0;
    hasMean_ = false;
    triggerAt_.reset();
    // An empty Config keeps the settings but still empties the rings and restarts the block.
    configure({});
}

std::vector<std::vector<double>> HsCapture::series() const
{
    std::vector<std::vector<double>> out;
    out.reserve(rings_.size());
    for (const Ring_& ring : rings_) {
        std::vector<double> values;
        values.reserve(std::size_t(ring.count < ring.capacity ? ring.count : ring.capacity));
        if (ring.count < ring.capacity) {
            values.assign(ring.values.begin(), ring.values.begin() + ring.count);
        } else {
            // A full ring is unrolled from head: {4, 2, 3} with head 1 gives 2, 3, 4.
            values.assign(ring.values.begin() + ring.head, ring.values.end());
            values.insert(values.end(), ring.values.begin(), ring.values.begin() + ring.head);
        }
        out.push_back(std::move(values));
    }
    return out;
}

} // namespace qx
