#pragma once
// A colour that moves to a new target over a fixed time instead of jumping; painted lists keep one
// per row and repaint while any of them still moves.
#include <QColor>
#include <QtGlobal>

namespace qx {

class ColorFade {
public:
    static constexpr qint64 kMs = 200;

    // The colour shown at nowMs.
    QColor at(qint64 nowMs) const;
    // Takes target as the colour to reach; the first target is shown at once.
    void aim(const QColor& target, qint64 nowMs);
    bool moving(qint64 nowMs) const { return to_.isValid() && nowMs - start_ < kMs; }

private:
    QColor from_, to_;
    qint64 start_ = 0;
};

} // namespace qx
