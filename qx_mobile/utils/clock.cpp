/*
 * Reads the adjustable wall clock, so a later call may return a smaller value.
 */
#include "qx_mobile/utils/clock.h"

#include <chrono>

namespace qx {

qint64 nowEpochMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace qx
