#pragma once
// The system clock in the unit of every capture time stamp: microseconds since the epoch.
#include <QtGlobal>

namespace qx {

qint64 nowEpochMicros();

} // namespace qx
