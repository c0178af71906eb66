#include "qx_mobile/services/ws/exponential_backoff.h"

#include <QRandomGenerator>
#include <algorithm>
#include <climits>
#include <cmath>

namespace qx {

ExponentialBackoff::ExponentialBackoff(std::chrono::milliseconds base, std::chrono::milliseconds max, Random random)
    : base_(std::max(base, std::chrono::milliseconds(0)))
    , max_(std::max(max, std::chrono::milliseconds(0)))
    , random_(std::move(random))
{
    if (!random_)
        random_ = [] { return QRandomGenerator::global()->generateDouble(); };
}

std::chrono::milliseconds ExponentialBackoff::next()
{
    const int n = std::clamp(attempt_, 0, 10);
    const qint64 ceiling = max_.count();
    // Doubling stops at the ceiling, so no base can overflow; the ceiling is applied before the jitter.
    qint64 raw = base_.count();
    for (int i = 0; i < n && raw < ceiling; ++i)
        raw *= 2;
    raw = std::min(raw, ceiling);
    if (attempt_ < INT_MAX)
        ++attempt_;
    double r = random_();
    if (!(r >= 0.0 && r < 1.0))
        r = 0.5; // a broken random source must not push the delay out of range
    const qint64 ms = std::llround(double(raw) * (0.8 + 0.4 * r));
    return std::chrono::milliseconds(std::clamp<qint64>(ms, 0, ceiling));
}

} // namespace qx
