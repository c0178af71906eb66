#include "qx_mobile/widgets/color_fade.h"

#include <algorithm>

namespace qx {

QColor ColorFade::at(qint64 nowMs) const
{
    if (!moving(nowMs))
        return to_;
    const double t = std::clamp(double(nowMs - start_) / double(kMs), 0.0, 1.0);
    const auto mix = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(mix(from_.redF(), to_.redF()), mix(from_.greenF(), to_.greenF()),
        mix(from_.blueF(), to_.blueF()), mix(from_.alphaF(), to_.alphaF()));
}

void ColorFade::aim(const QColor& target, qint64 nowMs)
{
    if (!to_.isValid()) {
        from_ = to_ = target;
        start_ = nowMs - kMs;
        return;
    }
    if (target == to_)
        return;
    // A change in the middle of a fade starts from what is shown, so the colour never jumps.
    from_ = at(nowMs);
    to_ = target;
    start_ = nowMs;
}

} // namespace qx
