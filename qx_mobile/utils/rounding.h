#pragma once
// Nearest integers with halves rounded away from zero (2.5 → 3, -2.5 → -3).
#include <QtGlobal>
#include <optional>

namespace qx {

// None for NaN, the infinities and magnitudes a 64-bit integer cannot hold.
std::optional<qint64> roundHalfAway(double v);
// NaN and the infinities give 0; finite magnitudes beyond the 64-bit range give its limits.
qint64 roundHalfAwaySaturated(double v);

} // namespace qx
