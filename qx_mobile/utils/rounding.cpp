#include "qx_mobile/utils/rounding.h"

#include <cmath>
#include <limits>

namespace qx {

namespace {
// Below 2^63 with room to spare, so the conversion can never overflow.
constexpr double kLimit = 9.2e18;
} // namespace

std::optional<qint64> roundHalfAway(double v)
{
    if (!std::isfinite(v) || std::fabs(v) >= kLimit)
        return std::nullopt;
    return qint64(std::llround(v));
}

qint64 roundHalfAwaySaturated(double v)
{
    if (!std::isfinite(v))
        return 0;
    if (v >= kLimit)
        return std::numeric_limits<qint64>::max();
    if (v <= -kLimit)
        return std::numeric_limits<qint64>::min();
    return qint64(std::llround(v));
}

} // namespace qx
