#pragma once
// The scrolling of the channel group board, without painting: one horizontal offset shared by
// all rows (drag, friction fling, sideways wheel), and two vertical positions kept together.
#include <QtGlobal>
#include <map>
#include <optional>
#include <span>

namespace qx {

// Friction fling: velocity u·d^t, position x0 + u·(d^t − 1)/ln d.
class FrictionFling {
public:
    static constexpr double kDrag = 0.135;
    // Below this speed (px/s) the fling counts as at rest.
    static constexpr double kRestSpeed = 0.01;
    FrictionFling(double start, double velocity);
    double position(double t) const;
    double velocity(double t) const;
    bool done(double t) const;
    // The position it runs out at.
    double finalPosition() const;

private:
    double start_;
    double velocity_;
};

class GroupScroll {
public:
    enum class Column { labels, rows };

    double offset() const { return offset_; }
    double contentWidth() const { return contentWidth_; }
    double maxOffset() const;
    bool flinging() const { return fling_.has_value(); }

    // Horizontal offset clamped to the content; false when it moved by less than half a pixel.
    bool setH(double x);
    void setViewWidth(double width);
    // A row's measured content width; true when the shared content width changed.
    bool noteWidth(int channel, double width);
    // The channels now shown: widths of the others are dropped and the offset pulled back inside.
    void keepChannels(std::span<const int> channels);

    // Drag by dx pixels (positive: pointer moved right, the sheet follows).
    bool dragBy(double dx);
    // Releasing with the pointer's horizontal velocity (px/s) starts a fling at nowUs.
    void release(double velocityX, qint64 nowUs);
    // Advances a running fling; false once it has stopped (at rest or at an edge).
    bool tick(qint64 nowUs);
    void stopFling() { fling_.reset(); }

    // Vertical positions and their extents (the content height minus the view height).
    double y(Column c) const { return c == Column::labels ? labelY_ : rowY_; }
    void setExtent(double maxY);
    double extent() const { return maxY_; }
    // Moves one column and lets the other follow.
    void scrollTo(Column c, double y);
    // A wheel or trackpad movement: sideways when its horizontal part is larger, else vertical.
    // Returns true when anything moved.
    bool wheel(double dx, double dy);

private:
    void follow(Column moved);
    double offset_ = 0;
    double contentWidth_ = 0;
    double viewWidth_ = 0;
    std::map<int, double> widths_;
    std::optional<FrictionFling> fling_;
    qint64 flingStart_ = 0;
    double labelY_ = 0, rowY_ = 0, maxY_ = 0;
    bool syncing_ = false;
};

} // namespace qx
