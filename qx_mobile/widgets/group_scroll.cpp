/*
 * Holds the board's scroll state as plain numbers: one horizontal offset kept between 0 and
 * content width minus view width, and two vertical positions that follow each other. Row widths
 * decide the content width, and every change to either width pulls the offset back inside. A
 * released drag becomes a friction curve, which tick samples by elapsed time until it rests or
 * meets an edge. The times given to release and tick must share one clock in microseconds.
 */
#include "qx_mobile/widgets/group_scroll.h"

#include <algorithm>
#include <cmath>

namespace qx {

FrictionFling::FrictionFling(double start, double velocity)
    : start_(start)
    , velocity_(velocity)
{ }

double FrictionFling::position(double t) const
{
    // ln(0.135) is about -2.0025, so from 0 at 1000 px/s the sheet is at about 432 after one
    // second and runs out near 499.
    return start_ + velocity_ * (std::pow(kDrag, t) - 1) / std::log(kDrag);
}

double FrictionFling::velocity(double t) const { return velocity_ * std::pow(kDrag, t); }

// Speed only nears zero, so a threshold ends the fling: 1000 px/s takes about 5.7 s to fall below
// it.
bool FrictionFling::done(double t) const { return std::fabs(velocity(t)) < kRestSpeed; }

double FrictionFling::finalPosition() const { return start_ - velocity_ / std::log(kDrag); }

double GroupScroll::maxOffset() const { return std::max(0.0, contentWidth_ - viewWidth_); }

bool GroupScroll::setH(double x)
{
    const double target = std::clamp(x, 0.0, maxOffset());
    // A smaller move leaves the stored offset untouched, not just unreported.
    if (std::fabs(target - offset_) < 0.5)
        return false;
    offset_ = target;
    return true;
}

void GroupScroll::setViewWidth(double width)
{
    viewWidth_ = std::max(0.0, width);
    offset_ = std::clamp(offset_, 0.0, maxOffset());
}

bool GroupScroll::noteWidth(int channel, double width)
{
    auto it = widths_.find(channel);
    if (it != widths_.end() && std::fabs(it->second - width) < 0.5)
        return false;
    widths_[channel] = width;
    // Searched afresh, since the row that changed may have been the widest and have shrunk.
    double widest = 0;
    for (const auto& [c, w] : widths_)
        widest = std::max(widest, w);
    if (std::fabs(widest - contentWidth_) < 0.5)
        return false;
    contentWidth_ = widest;
    offset_ = std::clamp(offset_, 0.0, maxOffset());
    return true;
}

void GroupScroll::keepChannels(std::span<const int> channels)
{
    // An empty list drops every width, which brings the content width and the offset to 0.
    std::erase_if(
        widths_, [&](const auto& e) { return std::find(channels.begin(), channels.end(), e.first) == channels.end(); });
    double widest = 0;
    for (const auto& [c, w] : widths_)
        widest = std::max(widest, w);
    contentWidth_ = widest;
    offset_ = std::clamp(offset_, 0.0, maxOffset());
}

bool GroupScroll::dragBy(double dx)
{
    stopFling();
    return setH(offset_ - dx);
}

void GroupScroll::release(double velocityX, qint64 nowUs)
{
    // The offset grows as the sheet moves left, so the pointer's velocity changes sign here, as dx
    // does in dragBy.
    fling_.emplace(offset_, -velocityX);
    flingStart_ = nowUs;
}

bool GroupScroll::tick(qint64 nowUs)
{
    if (!fling_)
        return false;
    const double t = double(nowUs - flingStart_) / 1000000.0;
    const double x = fling_->position(t);
    const double clamped = std::clamp(x, 0.0, maxOffset());
    setH(clamped);
    // A position outside the range means an edge was passed: from 100 at 1000 px/s with a maximum
    // of 300, the first tick after about 0.26 s stops at 300.
    if (fling_->done(t) || clamped != x) {
        // Land exactly where the sheet ran out or hit the edge, even within half a pixel.
        offset_ = clamped;
        stopFling();
        return false;
    }
    return true;
}

void GroupScroll::setExtent(double maxY)
{
    maxY_ = std::max(0.0, maxY);
    labelY_ = std::clamp(labelY_, 0.0, maxY_);
    rowY_ = std::clamp(rowY_, 0.0, maxY_);
}

void GroupScroll::scrollTo(Column c, double y)
{
    (c == Column::labels ? labelY_ : rowY_) = std::clamp(y, 0.0, maxY_);
    follow(c);
}

void GroupScroll::follow(Column moved)
{
    if (syncing_)
        return;
    const double from = y(moved);
    double& other = moved == Column::labels ? rowY_ : labelY_;
    // Columns less than half a pixel apart are left as they are, so the two need not be exactly
    // equal.
    if (std::fabs(from - other) < 0.5)
        return;
    syncing_ = true;
    other = std::clamp(from, 0.0, maxY_);
    syncing_ = false;
}

bool GroupScroll::wheel(double dx, double dy)
{
    // Equal parts count as vertical. Only a sideways movement stops a running fling.
    if (std::fabs(dx) > std::fabs(dy)) {
        stopFling();
        return setH(offset_ + dx);
    }
    const double before = rowY_;
    scrollTo(Column::rows, rowY_ + dy);
    return rowY_ != before;
}

} // namespace qx
